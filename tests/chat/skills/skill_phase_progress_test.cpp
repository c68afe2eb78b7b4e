// The progress item of one skill phase, and the skill-authoring assist record
// refreshed after a skill was created or updated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/skills/skill_phase_progress.hpp"
#include "infra/text/json.hpp"
#include "skill_flow_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// The base fixture supplies the app, the session and the list of received progress events; this
// class adds a way to look at the arguments of a single emission.
class SkillPhaseProgress : public test::SkillFlowTest {
 protected:
  // Clearing the list first lets a test call this many times and still expect exactly one item
  // each time. An empty list yields a null value after the failed expectation, so the helper never
  // indexes into nothing. Dumping and parsing turns the arguments into a plain Json for
  // comparison.
  Json emitted_args(SkillPhase phase) {
    progress.clear();
    emit_skill_phase_progress(app, phase);
    EXPECT_EQ(progress.size(), 1u);
    return progress.empty() ? Json() : Json::parse(progress[0]["progress"]["args"].dump());
  }
};

TEST_F(SkillPhaseProgress, TheItemNamesThePhaseAndGroupsTheOperation) {
  emit_skill_phase_progress(app, {.request_id = "r1",
                                  .step = 3,
                                  .tool_call_id = "t1",
                                  .status = "executing",
                                  .action = "create",
                                  .skill_label = " weekly ",
                                  .phase = "draft_payload",
                                  .result = Json{{"ok", true}},
                                  .attempt_seq = 2});
  ASSERT_EQ(progress.size(), 1u);
  const auto& item = progress[0]["progress"];
  EXPECT_EQ(progress[0]["request_id"], "r1");
  EXPECT_EQ(item["type"], "tool");
  EXPECT_EQ(item["toolName"], "skills");
  EXPECT_EQ(item["status"], "executing");
  // The phase is appended to the call id, so the stages of one call have distinct item ids, while
  // attempt_id below keeps the bare "t1" that ties them together.
  EXPECT_EQ(item["toolCallId"], "t1::draft_payload");
  EXPECT_EQ(item["step"], 3);
  EXPECT_GT(item["timestamp"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(Json::parse(item["result"].dump()), Json({{"ok", true}}));
  const auto& args = item["args"];
  EXPECT_EQ(args["action"], "create");
  EXPECT_EQ(args["phase"], "draft_payload");
  // The label was given as " weekly ", so it is trimmed before it is used here and in the mutation
  // key.
  EXPECT_EQ(args["skill"], "weekly");
  EXPECT_EQ(args["progress_origin"], "mutation");
  EXPECT_EQ(args["operation_kind"], "create");
  EXPECT_EQ(args["source_mode"], "scratch");
  // Action and trimmed label are joined with a colon, "create" and "weekly" giving
  // "create:weekly".
  EXPECT_EQ(args["mutation_key"], "create:weekly");
  EXPECT_EQ(args["attempt_id"], "t1");
  EXPECT_EQ(args["attempt_seq"], 2);
  EXPECT_EQ(args["phase_family"], "mutation");
  EXPECT_EQ(args["presentation_role"], "stage");
  // Built from the request id and the call id only, so it stays the same from phase to phase of
  // one attempt.
  EXPECT_EQ(args["operation_id"], "skill-op::r1::attempt::t1");
  // Fields without a value must be left out entirely; a null would still count as contained.
  for (const char* absent : {"textRole", "mcpServerName", "mcpRole", "text", "skills", "artifacts"})
    EXPECT_FALSE(item.contains(absent)) << absent;
}

TEST_F(SkillPhaseProgress, ArgumentsFollowTheActionLabelAndExtras) {
  SkillPhase install{.request_id = "r1", .tool_call_id = "t1", .status = "executing", .action = "install",
                     .phase = "unpack"};
  EXPECT_EQ(emitted_args(install)["phase_family"], "package");
  EXPECT_FALSE(emitted_args(install).contains("progress_origin")) << "an install is no mutation";
  // The action is compared as it stands: a capital or a trailing space is enough to lose the
  // package family and fall back to "mutation".
  for (std::string_view action : {"Install", "install "}) {
    install.action = action;
    EXPECT_EQ(emitted_args(install)["phase_family"], "mutation") << action;
  }

  // A label of spaces is trimmed to nothing, and then the skill key is omitted, not written as an
  // empty text.
  SkillPhase blank{.request_id = "r1", .tool_call_id = "t1", .status = "executing", .action = "enable",
                   .skill_label = "   ", .phase = "check"};
  EXPECT_FALSE(emitted_args(blank).contains("skill"));

  SkillPhase extra = blank;
  extra.skill_label = "from-label";
  // The extras are applied last, so they replace both the name taken from the label and the phase
  // itself.
  extra.extra_args = Json{{"skill", "from-extra"}, {"phase", "overridden"}};
  auto args = emitted_args(extra);
  EXPECT_EQ(args["skill"], "from-extra");
  EXPECT_EQ(args["phase"], "overridden");

  SkillPhase without_attempt = blank;
  EXPECT_FALSE(emitted_args(without_attempt).contains("attempt_seq"));
  // Zero is treated like an unset attempt number, so only positive values such as the 2 in the
  // first test are shown to reach the arguments.
  without_attempt.attempt_seq = 0;
  EXPECT_FALSE(emitted_args(without_attempt).contains("attempt_seq")) << "attempt 0 writes none";
}

TEST_F(SkillPhaseProgress, NothingIsBuiltWithoutAReceiver) {
  // Nothing listens to this second emitter, so the phase must pass without effect and must not
  // turn up in the fixture's own list.
  infra::EventEmitter silent;
  ChatApp quiet{silent};
  emit_skill_phase_progress(quiet, {.request_id = "r1", .tool_call_id = "t1", .action = "create", .phase = "p"});
  EXPECT_TRUE(progress.empty());
}

TEST(SkillNameCandidate, OnlyTextsThatCanBeASkillNameGiveOne) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  // Outer spaces and marks such as "!" and "**" are stripped and capitals lowered, but an inner
  // space or a leading hyphen rejects the whole text. One character is too short; 64 are accepted
  // and 65 are not, and a long text is refused instead of cut.
  const std::vector<Case> cases{
      {"Weekly-Report", "weekly-report"}, {"  my_skill!  ", "my_skill"}, {"x", std::nullopt},
      {"weekly report", std::nullopt},    {"**Doc-Writer**", "doc-writer"}, {"", std::nullopt},
      {"-lead", std::nullopt},            {std::string(65, 'a'), std::nullopt}, {std::string(64, 'a'), std::string(64, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_skill_name_candidate(c.text), c.name) << c.text;
}

TEST_F(SkillPhaseProgress, TheAssistRecordFollowsASuccessfulCreateOrUpdate) {
  struct Case {
    llm::ToolUseRequest call;
    Json result;
    bool is_error;
    std::optional<runtime::SkillAuthoringAssist> expected;  // none: the record is left as it was
  };
  // Its name and its first number differ from what a successful refresh writes, so an untouched
  // record cannot be mistaken for a refreshed one.
  const runtime::SkillAuthoringAssist before{"earlier", 1, 1};
  // The name is looked for in the result's effective_skill and skill, then in the call's fork_name
  // and name. A value that is not text, like the 4, is passed over and "from-call" is used. A text
  // that is no valid name ends the search: fork_name "x" clears the name although "long-name"
  // follows. Tool name and action match without regard to case, and the action is trimmed. The
  // record stays untouched unless success is the boolean true, is_error is false and the action is
  // create or update.
  const std::vector<Case> cases{
      {{"t", "skills", Json{{"action", "create"}}}, Json{{"success", true}, {"effective_skill", "Weekly-Report"}},
       false, runtime::SkillAuthoringAssist{"weekly-report", 3, 1}},
      {{"t", "SKILLS", Json{{"action", " Update "}}}, Json{{"success", true}, {"skill", "  my_skill!  "}}, false,
       runtime::SkillAuthoringAssist{"my_skill", 3, 1}},
      {{"t", "skills", Json{{"action", "create"}, {"fork_name", "x"}, {"name", "long-name"}}},
       Json{{"success", true}}, false, runtime::SkillAuthoringAssist{std::nullopt, 3, 1}},
      {{"t", "skills", Json{{"action", "create"}, {"name", "from-call"}}}, Json{{"success", true}, {"skill", 4}},
       false, runtime::SkillAuthoringAssist{"from-call", 3, 1}},
      {{"t", "skills", Json{{"action", "create"}}}, Json{{"success", true}, {"effective_skill", "weekly report"}},
       false, runtime::SkillAuthoringAssist{std::nullopt, 3, 1}},
      {{"t", "skills", Json{{"action", "create"}, {"name", "a1"}}}, Json{{"success", "true"}}, false, std::nullopt},
      {{"t", "skills", Json{{"action", "create"}, {"name", "a1"}}}, Json{{"success", false}}, false, std::nullopt},
      {{"t", "skills", Json{{"action", "create"}, {"name", "a1"}}}, Json{{"success", true}}, true, std::nullopt},
      {{"t", "skills", Json{{"action", "load"}, {"name", "a1"}}}, Json{{"success", true}}, false, std::nullopt},
      {{"t", "skills", Json{{"action", "enable"}, {"name", "a1"}}}, Json{{"success", true}}, false, std::nullopt},
      {{"t", "skills", Json{{"name", "a1"}}}, Json{{"success", true}}, false, std::nullopt},
      {{"t", "files", Json{{"action", "create"}, {"name", "a1"}}}, Json{{"success", true}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Set again for each case, so a case that expects no change is not judged against the record
    // left by the one before.
    session.skill_authoring_assist = before;
    refresh_skill_authoring_assist_after_skill_mutation(session, c.call, c.result, c.is_error);
    EXPECT_EQ(session.skill_authoring_assist, c.expected.value_or(before)) << c.call.input.dump() << c.result.dump();
  }

  session.skill_authoring_assist.reset();
  refresh_skill_authoring_assist_after_skill_mutation(session, {"t", "skills", Json{{"action", "create"}}},
                                                      Json{{"success", true}, {"skill", "fresh"}}, false);
  // With no earlier record the last number starts at 0, whereas the cases above keep the 1 they
  // began with.
  EXPECT_EQ(session.skill_authoring_assist, (runtime::SkillAuthoringAssist{"fresh", 3, 0}));
}

}  // namespace
}  // namespace ostrel::chat
