// Readiness before a step over a skill folder on disk: which skills are in
// play, what is pending, what is loaded into the conversation, what the
// recovery prompt names, and what the turn's seen fingerprints hold.
#include "skills/skill_resource_readiness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Conversation = std::vector<llm::AnthropicMessage>;

// The two policy lines differ on purpose. "Always read ... first" makes guide.md required, so it
// is loaded without asking. "When drafting claims" makes claims-guide.md conditional, so it counts
// only if the request contains one of its terms, such as "claims guide".
constexpr std::string_view demo_doc =
    "---\nname: demo\ndescription: Demo\n---\n# Demo\n"
    "Always read references/guide.md first.\n"
    "- When drafting claims, read references/claims-guide.md\n";

llm::AnthropicMessage said(std::string text) { return {"user", {llm::TextBlock{std::move(text)}}}; }

// Builds a candidate from its path alone: "assets/logo.png" gives kind asset with
// materialize_resource, and any other path gives reference with read_resource.
SkillResourceCandidate candidate(std::string id, std::string path, SkillResourceRequirement requirement) {
  // Taken before path is moved into the result, because the action is chosen after that move and
  // still needs the answer.
  const bool asset = path.starts_with("assets/");
  return {.resource_id = std::move(id),
          .kind = asset ? "asset" : "reference",
          .relative_path = std::move(path),
          .action = asset ? "materialize_resource" : "read_resource",
          .requirement = requirement};
}

// Each test gets its own skill root, session folder, conversation and seen set. Tests change these
// members directly and then call prepare(), which feeds its output back into the conversation, so
// the order of calls within a test matters.
class SkillReadiness : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so root can be written to. Only the
  // workspace handle is registered; the folder skills/demo under the session is not created, and a
  // test that materializes an asset creates its own folder first.
  SkillReadiness() {
    install("demo", std::string(demo_doc));
    test::write_text(root / "demo" / "references" / "guide.md", "the guide");
    test::write_text(root / "demo" / "references" / "claims-guide.md", "claims");
    session.session_dir = test::make_temp_dir();
    session.path_handles.insert_or_assign("@skillws:demo", {.resolved_path = session.session_dir / "skills" / "demo",
                                                            .kind = runtime::PathHandleKind::skill_workspace,
                                                            .readable = true,
                                                            .writable = true});
  }

  // Puts a skill in play in three places: the document on disk, the loaded set and a readable
  // @skillfs handle. It writes SKILL.md only. A test must also write each resource the document
  // names, since a path without a file gives no policy.
  void install(const std::string& name, const std::string& doc) {
    test::write_text(root / name / "SKILL.md", doc);
    session.skills.loaded_skills.insert(name);
    session.path_handles.insert_or_assign("@skillfs:" + name, {.resolved_path = root / name, .kind = runtime::PathHandleKind::skill,
                                                               .readable = true});
  }

  // The result has two levels. The outer one is empty on an error, and the inner one is empty when
  // there is nothing to load or prompt for. Tests therefore check the outer level before they read
  // the inner one.
  std::expected<std::optional<SkillResourceReadinessPreparation>, std::string> prepare() {
    std::vector<llm::AnthropicMessage> appended;
    // New messages are collected apart from the conversation that is being read, and join it only
    // after the call. The next prepare() then sees the loaded resources as part of the history.
    auto prepared = prepare_skill_readiness_before_step(skills, session, conversation, appended, seen);
    for (auto& message : appended) conversation.push_back(std::move(message));
    return prepared;
  }

  // "call <id> <resource>" and "result <ok|error> <status>" per synthetic message.
  std::vector<std::string> synthetic(std::size_t from) const {
    // Starts at a given message so that a test can skip the user's own text; synthetic(1) leaves
    // out the request at index 0. Blocks that are neither a call nor a result add no line.
    std::vector<std::string> lines;
    for (std::size_t i = from; i < conversation.size(); ++i)
      for (const auto& block : conversation[i].content) {
        // A call is written as the tool name and its whole input as JSON, so the expected line
        // pins each input key.
        if (const auto* use = std::get_if<llm::ToolUseBlock>(&block))
          lines.push_back("call " + use->name + " " + use->input.dump());
        // A result without an error flag counts as ok, and one without a status ends in an empty
        // word.
        if (const auto* result = std::get_if<llm::ToolResultBlock>(&block))
          lines.push_back(std::string("result ") + (result->is_error.value_or(false) ? "error " : "ok ") +
                          result->content.value("status", ""));
      }
    return lines;
  }

  // Must stay above skills: members are built in declaration order, and skills takes this path in
  // its initializer.
  fs::path root = test::make_temp_dir();
  SkillManager skills{SkillPaths{.user_skills_root = root}};
  runtime::SessionState session;
  Conversation conversation;
  SeenReadinessFingerprints seen;
};

TEST(SkillRecovery, FingerprintPromptAndErrorReceiptAreExact) {
  const auto guide = candidate("demo:reference:guide.md", "references/guide.md", SkillResourceRequirement::required);
  const auto logo = candidate("demo:asset:logo.png", "assets/logo.png", SkillResourceRequirement::required);
  // The ids are sorted inside the fingerprint, so the asset comes first although the guide was
  // passed first. Without a fixed order the same pending set could look new and be handled twice.
  EXPECT_EQ(recovery_fingerprint("demo", {guide, logo}), R"(["demo",["demo:asset:logo.png","demo:reference:guide.md"]])");
  EXPECT_EQ(recovery_fingerprint("demo", {logo, guide}), recovery_fingerprint("demo", {guide, logo}));
  // The prompt, unlike the fingerprint, lists the candidates in the order given, guide before
  // logo. The wording is compared in full, so a change to it has to be made here too.
  EXPECT_EQ(build_recovery_prompt("demo", {guide, logo}),
            "Internal runtime recovery: the current `demo` skill step activates bundled resources that are not yet "
            "satisfied.\n\nBefore continuing this step, inspect the loaded `SKILL.md` guidance already in context. "
            "For each listed resource that applies after checking the skill routing guidance, call the `skills` tool "
            "in the same assistant step, using one tool call per resource_id. Use action=\"read_resource\" for "
            "reference resources and action=\"materialize_resource\" with a writable dest_ref for asset resources. "
            "Do not use unrelated resources. If no listed resource applies, continue normally.\n\n"
            "Candidate skill resources:\n"
            "- `references/guide.md` via action=\"read_resource\" resource_id `demo:reference:guide.md`\n"
            "- `assets/logo.png` via action=\"materialize_resource\" resource_id `demo:asset:logo.png`\n"
            "\nUse the required tool call or calls now; do not produce the final answer in this step.");
  // Compared as parsed JSON, so the layout of the text does not matter. The action appears under
  // both action and tool_action.
  EXPECT_EQ(error_receipt("read_resource", "demo:reference:guide.md", "boom"),
            Json::parse(R"({"action":"read_resource","error":"boom","resource_id":"demo:reference:guide.md",)"
                        R"("status":"error","success":false,"tool_action":"read_resource"})"));
  // The id depends only on skill, resource and action, joined by "|", and keeps the first 8 hex
  // digits of the hash. The same load gets the same id each time.
  const std::string id = readiness_tool_use_id("demo", "demo:reference:guide.md", "read_resource");
  EXPECT_EQ(id, "toolu_readiness_" + infra::sha256_hex("demo|demo:reference:guide.md|read_resource").substr(0, 8));
}

TEST_F(SkillReadiness, LoadsTheRequiredReferenceAndPromptsForTheConditionalOneOnce) {
  conversation = {said("Use demo to draft claims along the claims guide")};
  auto prepared = prepare();
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(*prepared);
  const auto& loaded = (*prepared)->auto_load;
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->receipts, (std::vector<AutoLoadedResourceReceipt>{
                                  {"demo:reference:guide.md", "reference", "read_resource", true}}));
  // One loaded resource adds two messages, the call and its result, which takes the conversation
  // from 1 to 3.
  EXPECT_EQ(synthetic(1), (std::vector<std::string>{
                              R"(call skills {"action":"read_resource","initiated_by":"readiness_pre_step","resource_id":"demo:reference:guide.md"})",
                              "result ok ready"}));
  const auto& recovery = (*prepared)->recovery;
  ASSERT_TRUE(recovery);
  ASSERT_EQ(recovery->candidates.size(), 1u);
  EXPECT_EQ(recovery->candidates[0].resource_id, "demo:reference:claims-guide.md");
  EXPECT_EQ(recovery->fingerprint, loaded->fingerprint);
  // Three sets are recorded: all that was pending, the part that was loaded and the part left to
  // the prompt. The last one keeps the next call quiet, since claims-guide.md alone is then the
  // pending set.
  EXPECT_EQ(seen, (SeenReadinessFingerprints{
                      R"(["demo",["demo:reference:claims-guide.md","demo:reference:guide.md"]])",
                      R"(["demo",["demo:reference:guide.md"]])", R"(["demo",["demo:reference:claims-guide.md"]])"}));

  auto next = prepare();
  ASSERT_TRUE(next);
  EXPECT_FALSE(*next) << "the read satisfies the reference and the rest was already prompted";
  EXPECT_EQ(conversation.size(), 3u);
}

// The message counts trace the flow: 1 request plus call and result is 3, the answer and the new
// request make 5, and the second load makes 7.
TEST_F(SkillReadiness, WhatCountsIsTheCurrentRequestOnly) {
  conversation = {said("Use demo")};
  auto first = prepare();
  ASSERT_TRUE(first && *first);
  EXPECT_FALSE((*first)->recovery) << "the conditional reference's terms do not occur";
  ASSERT_EQ(conversation.size(), 3u);
  conversation.push_back({"assistant", {llm::TextBlock{"done"}}});
  conversation.push_back(said("Use demo again"));
  // The second request has the same pending set, guide.md alone. Its fingerprint from the first
  // call would suppress the load if it stayed in seen.
  seen.clear();  // a new turn
  auto again = prepare();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->auto_load->receipts.size(), 1u) << "a read of an earlier request does not count";
  EXPECT_EQ(conversation.size(), 7u);

  // The leading spaces check that the recovery opening is recognized after blanks. "Use demo
  // again" stays the current request and its read still counts, so nothing is pending even with
  // seen emptied.
  conversation.push_back(said("  Internal runtime recovery: nothing"));
  seen.clear();
  auto after_recovery_text = prepare();
  ASSERT_TRUE(after_recovery_text);
  EXPECT_FALSE(*after_recovery_text) << "an injected recovery text does not start a request";
}

TEST_F(SkillReadiness, NothingWithoutEvidenceUnlessTheUserContinues) {
  conversation = {said("hello there")};
  auto none = prepare();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(conversation.size(), 1u);

  // A bare "continue" names no skill, so the choice has to come from the stored resource states,
  // and there are none yet.
  conversation = {said("continue")};
  auto still_none = prepare();
  ASSERT_TRUE(still_none);
  EXPECT_FALSE(*still_none) << "no resource state of a loaded skill";

  install("zeta", "---\nname: zeta\ndescription: Z\n---\nAlways read references/z.md first.\n");
  test::write_text(root / "zeta" / "references" / "z.md", "z");
  // Both states carry time 5, so the time cannot decide between the skills and the name has to.
  session.skill_resource_states["demo::demo:reference:guide.md"] = {.skill_name = "demo",
                                                                    .resource_id = "demo:reference:guide.md",
                                                                    .updated_at = 5};
  session.skill_resource_states["zeta::zeta:reference:z.md"] = {.skill_name = "zeta",
                                                                .resource_id = "zeta:reference:z.md",
                                                                .updated_at = 5};
  auto continued = prepare();
  ASSERT_TRUE(continued && *continued);
  EXPECT_EQ((*continued)->auto_load->skill_name, "zeta") << "equal times: the greater name";
}

TEST_F(SkillReadiness, TheSkillWithTheHigherScoreGoesFirstThenTheFirstName) {
  install("zeta", "---\nname: zeta\ndescription: Z\n---\nAlways read references/z.md first.\n");
  test::write_text(root / "zeta" / "references" / "z.md", "z");
  // The text names both skills, but the skills call with name zeta is further evidence for zeta
  // alone. That lifts it above demo, which would win a tie.
  conversation = {said("zeta and demo"), {"assistant", {llm::ToolUseBlock{"c1", "skills", {{"name", "zeta"}}}}}};
  auto first = prepare();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->auto_load->skill_name, "zeta");
  // Replacing the conversation drops the call and the messages of the first load. With equal
  // evidence the first name wins, the reverse of the rule for "continue".
  conversation = {said("zeta and demo")};
  seen.clear();
  auto equal = prepare();
  ASSERT_TRUE(equal && *equal);
  EXPECT_EQ((*equal)->auto_load->skill_name, "demo");
}

TEST_F(SkillReadiness, AlternativeRoutesArePromptedUntilOneIsTaken) {
  // Lines of the form "topic -> path" make the two files alternatives in one group, so reading
  // either one settles both.
  install("route", "---\nname: route\ndescription: R\n---\n- Patent questions -> references/patents.md\n"
                   "- Paper questions -> references/papers.md\n");
  test::write_text(root / "route" / "references" / "patents.md", "p");
  test::write_text(root / "route" / "references" / "papers.md", "q");
  conversation = {said("route this")};
  auto prepared = prepare();
  ASSERT_TRUE(prepared && *prepared);
  EXPECT_FALSE((*prepared)->auto_load) << "routes are never loaded automatically";
  ASSERT_TRUE((*prepared)->recovery);
  EXPECT_EQ((*prepared)->recovery->candidates.size(), 2u);
  // Nothing was loaded, so the pending set and the prompted rest are the same set and share one
  // fingerprint, against three in the demo case.
  EXPECT_EQ(seen.size(), 1u) << "the rest is the whole set";

  // This read is made by the model and not by the readiness step. It counts through the result
  // that follows, which is tied to the call by the id c1.
  conversation.push_back({"assistant", {llm::ToolUseBlock{"c1", "skills", {{"action", "read_resource"},
                                                                          {"resource_id", "route:reference:papers.md"}}}}});
  conversation.push_back({"user", {llm::ToolResultBlock{"c1", {{"success", true}}, std::nullopt}}});
  // With no fingerprints left, an empty answer shows that the routes are settled and not merely
  // prompted before.
  seen.clear();
  auto taken = prepare();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken) << "one route read: neither is pending";
}

TEST_F(SkillReadiness, FailedLoadsGiveErrorReceiptsAndAreNotRetriedInTheTurn) {
  // The document names a.md, then the logo, then b.md. The receipts below come in another order,
  // both references before the asset.
  install("pack", "---\nname: pack\ndescription: P\n---\nAlways read references/a.md first.\n"
                  "Always use the required template assets/brand/logo.png.\n"
                  "Always read references/b.md first.\n");
  // The byte 0xff cannot occur in UTF-8 text, so reading this reference fails while the file
  // itself exists.
  test::write_text(root / "pack" / "references" / "a.md", "bad \xff");
  test::write_text(root / "pack" / "references" / "b.md", "fine");
  test::write_text(root / "pack" / "assets" / "brand" / "logo.png", "png");
  // Gives the materialized asset a folder to land in; the handle below points to it and is
  // writable.
  fs::create_directories(session.session_dir / "skills" / "pack");
  session.path_handles.insert_or_assign("@skillws:pack", {.resolved_path = session.session_dir / "skills" / "pack",
                                                          .kind = runtime::PathHandleKind::skill_workspace,
                                                          .readable = true,
                                                          .writable = true});
  conversation = {said("pack it")};
  auto prepared = prepare();
  ASSERT_TRUE(prepared && *prepared) << (prepared ? "" : prepared.error());
  // The failure of a.md does not stop the loads after it: three receipts come back, and only the
  // first is false.
  EXPECT_EQ((*prepared)->auto_load->receipts,
            (std::vector<AutoLoadedResourceReceipt>{{"pack:reference:a.md", "reference", "read_resource", false},
                                                    {"pack:reference:b.md", "reference", "read_resource", true},
                                                    {"pack:asset:brand/logo.png", "asset", "materialize_resource", true}}));
  // The copy sits directly in the workspace under its file name; the brand folder of the source
  // path is not kept.
  EXPECT_EQ(test::read_text(session.session_dir / "skills" / "pack" / "logo.png"), "png");
  // Index 0 is the request and index 1 the first call, so index 2 starts with the result for a.md,
  // the first receipt.
  const auto& failed = std::get<llm::ToolResultBlock>(conversation[2].content[0]);
  EXPECT_EQ(failed.is_error, true);
  EXPECT_EQ(failed.content["status"], "error");
  EXPECT_EQ(failed.content["success"], false);
  EXPECT_TRUE(failed.content["error"].get<std::string>().starts_with("SKILL_RESOURCE_READ_FAILED: ")) << failed.content;

  // What is left pending is a smaller set: tried once more, then never again in this turn.
  auto retried = prepare();
  ASSERT_TRUE(retried && *retried);
  EXPECT_EQ((*retried)->auto_load->receipts,
            (std::vector<AutoLoadedResourceReceipt>{{"pack:reference:a.md", "reference", "read_resource", false}}));
  // The first call recorded the set of three and the second the set of a.md alone. The pending set
  // no longer shrinks, so this third call finds its fingerprint in seen.
  auto next = prepare();
  ASSERT_TRUE(next);
  EXPECT_FALSE(*next) << "the failed read stays pending, but its set was handled";
}

}  // namespace
}  // namespace ostrel::skills
