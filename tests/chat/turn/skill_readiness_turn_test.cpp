// Skill readiness in real turns, with the skill "demo" installed in the
// user's skills folder and loaded in the session: its required reference
// and asset are loaded before the first step as skills calls of the model's
// own, the conditional reference the user's words touch is named in a
// recovery block when the turn offers a skills tool, and nothing is repeated
// within the turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Each of the three sentences drives a different outcome in the tests: the first makes guide.md a
// reference loaded up front, the second makes logo.png an asset copied up front, and the third
// only gets claims-guide.md named when the user's words touch it. Rewording a line can move its
// file from one group to another.
constexpr std::string_view demo_doc =
    "---\nname: demo\ndescription: Demo skill\n---\n# Demo\n"
    "Always read references/guide.md first.\n"
    "Always use the required template assets/brand/logo.png.\n"
    "- When drafting claims, read references/claims-guide.md\n";

// Shares "claims" and "guide" with the conditional line of the skill. The exact words "draft
// claims" also locate the user's message in a request; the skill's own text says "drafting
// claims", which that search does not match.
constexpr std::string_view asks = "Use demo to draft claims along the claims guide";

// The provider is fixed to Anthropic because sent_messages reads that wire format's tool_use and
// tool_result blocks.
class SkillReadinessInTurn : public test_support::TurnTest {
 protected:
  SkillReadinessInTurn() : test_support::TurnTest(llm::LlmProvider::Anthropic) {
    skill_dir = home.user_data_root() / "skills" / "demo";
    test::write_text(skill_dir / "SKILL.md", std::string(demo_doc));
    test::write_text(skill_dir / "references" / "guide.md", "the guide text");
    test::write_text(skill_dir / "references" / "claims-guide.md", "claims advice");
    test::write_text(skill_dir / "assets" / "brand" / "logo.png", "png bytes");
    // This is a local copy, so the loaded skill and any later change count only once
    // update_session_state has written it back.
    auto session = runtime::get_session_state(*manager.sessions, "s1").value();
    session.skills.loaded_skills.insert("demo");
    workspace = session.session_dir / "demo";  // the turn registers it as "@skillws:demo"
    runtime::update_session_state(*manager.sessions, "s1", session);
    tool_handlers->insert_or_assign("lookup", [](const ToolCallContext&) -> std::expected<Json, std::string> {
      return Json{{"found", true}};
    });
  }

  // Per request: "call <input>", "result <ok|error> <content text>", "text <text>", in message order.
  std::vector<std::vector<std::string>> sent_messages() const {
    // Flattens each request body into lines, so tests can check order by position and content by
    // substring. Blocks of other types leave no line.
    std::vector<std::vector<std::string>> sent;
    for (const auto& request : model_requests()) {
      std::vector<std::string> lines;
      const Json body = Json::parse(request.body);
      for (const Json& message : body["messages"]) {
        if (message["content"].is_string()) {
          lines.push_back("text " + message["content"].get<std::string>());
          continue;
        }
        for (const Json& block : message["content"]) {
          const std::string type = block.value("type", "");
          // The input is dumped compactly with its keys in alphabetical order, so a test can
          // search for neighbouring keys as one piece of text.
          if (type == "tool_use") lines.push_back("call " + block["id"].get<std::string>() + " " + block["input"].dump());
          // A result without an is_error field counts as ok. Content that is a list of blocks is
          // dumped as JSON, which keeps it searchable.
          if (type == "tool_result")
            lines.push_back(std::string("result ") + (block.value("is_error", false) ? "error " : "ok ") +
                            (block["content"].is_string() ? block["content"].get<std::string>() : block["content"].dump()));
          if (type == "text") lines.push_back("text " + block["text"].get<std::string>());
        }
      }
      sent.push_back(lines);
    }
    return sent;
  }

  // Counts lines, not occurrences: a line holding the piece twice adds one.
  static std::size_t count_containing(const std::vector<std::string>& lines, std::string_view piece) {
    return std::ranges::count_if(lines, [&](const std::string& line) { return line.find(piece) != std::string::npos; });
  }

  fs::path skill_dir;
  // Where assets are copied to, as opposed to skill_dir, which they are read from.
  fs::path workspace;
  ToolRegistration lookup{{{"lookup", "test tool lookup", Json{{"type", "object"}, {"properties", Json::object()}}}}};
};

// Differs from its base only in offering a tool named "skills", the condition for the recovery
// block. The handler returns nothing but a success flag, so file text seen in a result comes from
// the readiness loads and not from here.
class SkillReadinessWithSkillsTool : public SkillReadinessInTurn {
 protected:
  SkillReadinessWithSkillsTool() {
    tool_handlers->insert_or_assign("skills", [](const ToolCallContext&) -> std::expected<Json, std::string> {
      return Json{{"success", true}};
    });
  }
  ToolRegistration skills_tool{{{"skills", "test stand-in for the skills tool",
                                 Json{{"type", "object"}, {"properties", Json::object()}}}}};
};

// The manifest's "system" visibility is what sets "inner" apart from "demo". Since "inner" is also
// the active skill, unloading it has to clear that field too, while "demo" stays loaded.
TEST_F(SkillReadinessInTurn, ASystemCapabilityLoadedInTheSessionIsUnloadedBeforeTheTurn) {
  const fs::path inner = home.user_data_root() / ".system_skills" / "inner";
  test::write_text(inner / "SKILL.md", "---\nname: inner\ndescription: Inner\n---\n");
  test::write_text(inner / "skill.manifest.json", R"({"metadata": {"visibility": "system"}})");
  auto session = runtime::get_session_state(*manager.sessions, "s1").value();
  session.skills.loaded_skills.insert("inner");
  session.skills.active_skill = "inner";
  runtime::update_session_state(*manager.sessions, "s1", session);
  answer("Done.");
  ASSERT_TRUE(run(request_saying("hello")));
  const auto after = runtime::get_session_state(*manager.sessions, "s1").value();
  EXPECT_EQ(after.skills.loaded_skills, (std::set<std::string>{"demo"}));
  EXPECT_FALSE(after.skills.active_skill.has_value());
}

TEST_F(SkillReadinessWithSkillsTool, TheFirstStepCarriesTheLoadsAndTheRecoveryBlockAndTheNextRepeatsNone) {
  // Calling a tool first forces a second request, which is needed to see whether the loads repeat.
  answer("", {{"c1", "lookup", Json::object()}});
  answer("Done.");
  auto ran = run(request_saying(std::string(asks)));
  ASSERT_TRUE(ran) << ran.error();
  const auto sent = sent_messages();
  ASSERT_EQ(sent.size(), 2u);
  // The loads follow the user's words in load order, each call directly
  // followed by its result; the step's context, the recovery block last,
  // stands before the newest of them, which ends the request.
  const std::vector<std::string>& first = sent[0];
  // Keeps the unsigned subtraction below from wrapping. The last two lines are the newest load's
  // call and result, so the block is third from the end.
  ASSERT_GE(first.size(), 3u);
  const std::string& block = first[first.size() - 3];
  EXPECT_TRUE(first.back().starts_with("result ok ")) << first.back();
  std::vector<std::string> conversation;
  // Drops the recovery block by address, which works because it refers to an element of the same
  // vector, and drops context texts that open with a JSON object. What remains is the plain
  // conversation.
  std::ranges::copy_if(first, std::back_inserter(conversation), [&](const std::string& line) {
    return &line != &block && !line.starts_with("text {");
  });
  const auto words = std::ranges::find_if(conversation, [](const std::string& l) { return l.find("draft claims") != std::string::npos; });
  ASSERT_NE(words, conversation.end());
  // Five lines to the end: the user's message, then call and result for the guide, then call and
  // result for the logo. This also makes words[1] to words[4] valid.
  ASSERT_EQ(conversation.end() - words, 5);
  EXPECT_TRUE(words[1].starts_with("call toolu_readiness_")) << words[1];
  EXPECT_NE(words[1].find(R"("initiated_by":"readiness_pre_step","resource_id":"demo:reference:guide.md")"), std::string::npos);
  EXPECT_TRUE(words[2].starts_with("result ok ")) << words[2];
  EXPECT_NE(words[2].find("the guide text"), std::string::npos);
  EXPECT_NE(words[3].find(R"("resource_id":"demo:asset:brand/logo.png")"), std::string::npos) << words[3];
  // The asset lands under its bare file name: assets/brand/logo.png becomes logo.png in the
  // workspace, without the "brand" folder.
  EXPECT_NE(words[4].find(R"("dest_ref":"@skillws:demo/logo.png")"), std::string::npos) << words[4];
  EXPECT_TRUE(block.find("Internal runtime recovery: the current `demo` skill") != std::string::npos) << block;
  EXPECT_NE(block.find("- `references/claims-guide.md` via action=\"read_resource\""), std::string::npos);
  // The path of claims-guide.md does not contain this piece, because "claims-" follows the slash
  // there.
  EXPECT_EQ(block.find("references/guide.md"), std::string::npos) << "the loaded reference is not named again";
  EXPECT_EQ(test::read_text(workspace / "logo.png"), "png bytes");

  const std::vector<std::string>& second = sent[1];
  // The second request carries the history again, so the two earlier calls are still in it; a
  // repeated load would raise the count.
  EXPECT_EQ(count_containing(second, "call toolu_readiness_"), 2u) << "the first step's loads, no new ones";
  EXPECT_EQ(count_containing(second, "Internal runtime recovery"), 0u);

  const auto runtime_file = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "session.runtime.json";
  std::vector<std::string> states;
  const Json runtime_state = Json::parse(test::read_text(runtime_file));
  for (const Json& state : runtime_state["skill_resource_states"])
    states.push_back(state["resource_id"].get<std::string>() + " " + state["status"].get<std::string>());
  // Sorting makes the comparison independent of the order in the file. Exact equality also shows
  // that the conditional reference, merely named, has no state.
  std::ranges::sort(states);
  EXPECT_EQ(states, (std::vector<std::string>{"demo:asset:brand/logo.png materialized", "demo:reference:guide.md read"}));
}

TEST_F(SkillReadinessWithSkillsTool, AnUnreadableReferenceGivesAnErrorReceiptAndTheTurnGoesOn) {
  // The byte 0xff can never occur in valid UTF-8, so the file exists but cannot be read as text.
  test::write_text(skill_dir / "references" / "guide.md", "broken \xff text");
  answer("Done.");
  auto ran = run(request_saying(std::string(asks)));
  ASSERT_TRUE(ran) << ran.error();
  const auto sent = sent_messages();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(count_containing(sent[0], "result error "), 1u);
  const auto failed = std::ranges::find_if(sent[0], [](const std::string& l) { return l.starts_with("result error "); });
  const Json receipt = Json::parse(failed->substr(std::string_view("result error ").size()));
  EXPECT_EQ(receipt["status"], "error");
  EXPECT_EQ(receipt["success"], false);
  EXPECT_TRUE(receipt["error"].get<std::string>().starts_with("SKILL_RESOURCE_READ_FAILED: ")) << receipt;
  // The copy may show as the asset's text or as its size, "png bytes" being 9 characters; the sum
  // accepts either form, once.
  EXPECT_EQ(count_containing(sent[0], "png bytes") + count_containing(sent[0], R"("bytes_written":9)"), 1u)
      << "the asset after it is still copied";
  const std::string log = test::read_text(home.user_data_root() / "app.log");
  EXPECT_NE(log.find(R"({"event":"skill.readiness_auto_loaded","fields":{"asset_count":1,"failed_count":1,)"
                     R"("kind":"resource","reference_count":1,)"),
            std::string::npos)
      << "the failed read counts as a reference and as a failure";
}

TEST_F(SkillReadinessWithSkillsTool, ANewUserTurnLoadsTheRequiredReferenceAgain) {
  answer("Done.");
  ASSERT_TRUE(run(request_saying(std::string(asks))));
  app::ChatRequest next = request_saying("and now with demo once more");
  // The request carries the whole conversation, so the first turn's message is present again
  // before the new one.
  next.messages = {{"user", std::string(asks), {}}, {"assistant", "Done.", {}}, {"user", "and now with demo once more", {}}};
  // Replies are used in the order queued, so this one must come before the answer of the turn
  // itself.
  answer(R"({"relation": "continue", "confidence": 0.9})");  // the mission router's look at the new message
  answer("Again.");
  auto again = run(next, "r2");
  ASSERT_TRUE(again) << again.error();
  const std::vector<std::string> last = sent_messages().back();
  // "once more" occurs only in the newest message, so the line after it belongs to the new turn
  // and cannot be a load left from the first.
  const auto words = std::ranges::find_if(last, [](const std::string& l) { return l.find("once more") != std::string::npos; });
  ASSERT_NE(words, last.end());
  ASSERT_GE(last.end() - words, 2);
  EXPECT_NE(words[1].find(R"("resource_id":"demo:reference:guide.md")"), std::string::npos) << words[1];
}

// Same words and skill as in the recovery block test, but on the base fixture, so the absent tool
// alone accounts for the missing block.
TEST_F(SkillReadinessInTurn, WithoutASkillsToolTheLoadsHappenAndNoRecoveryBlockIsSent) {
  answer("Done.");
  auto ran = run(request_saying(std::string(asks)));
  ASSERT_TRUE(ran) << ran.error();
  const auto sent = sent_messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(count_containing(sent[0], "call toolu_readiness_"), 2u);
  EXPECT_EQ(count_containing(sent[0], "Internal runtime recovery"), 0u);
  EXPECT_EQ(test::read_text(workspace / "logo.png"), "png bytes");
}

}  // namespace
}  // namespace ostrel::chat
