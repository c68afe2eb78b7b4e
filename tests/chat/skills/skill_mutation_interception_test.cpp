// Create and update calls of the skills tool are rewritten before they run:
// which calls are taken, the draft progress items, the attempt numbers, the
// official-skill fork context, and the capability traces kept in the session
// and its trace file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capability/capability_tracer.hpp"
#include "chat/skills/official_skill_fork.hpp"
#include "chat/skills/skill_mutation_interception.hpp"
#include "infra/text/json.hpp"
#include "skill_flow_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using runtime::CapabilityTraceStatus;

// Passes tool calls to intercept_skill_mutation_tool_use and reads the effect in three places: the
// returned call and trace, the progress items, and the session's capability traces with their
// file. A taken call gets an attempt number, a pair of progress items and a trace of the draft
// step; record_skill_mutation_intercept_outcome adds a further trace once the tool's result is
// known. The pure parts, attempt numbers and the change scope, are also called directly. This
// helper builds the history that is searched for skill mentions, with the user's text followed by
// an assistant message, so the text wanted is not the last message.
std::vector<llm::AnthropicMessage> user_says(const std::string& text) {
  return {{"user", {llm::TextBlock{text}}}, {"assistant", {llm::TextBlock{"working on it"}}}};
}

class SkillMutationIntercept : public test::SkillFlowTest {
 protected:
  // The step is fixed at 2, which the progress items and traces must repeat. The empty default
  // text mentions no skill, so a test gets a fork only if it asks for one.
  chat::SkillMutationInterception intercept(const llm::ToolUseRequest& call, const std::string& user_text = "",
                                            const std::string& request_id = "req-1") {
    return intercept_skill_mutation_tool_use(app, session, user_says(user_text), request_id, 2, call);
  }

  // Parses without exceptions: malformed text gives a discarded value, not a throw. Tests
  // therefore assert is_array() before they index the result.
  Json trace_file() const {
    return Json::parse(test::read_text(session.session_dir / capability::capability_traces_file_name), nullptr, false);
  }
};

TEST_F(SkillMutationIntercept, OnlyExactCreateAndUpdateCallsOfTheSkillsToolAreTaken) {
  // Case counts in both the tool name and the action. An action that is no string, or an input
  // that is no object, must pass through without an error. Spaces around the action are another
  // matter: the next test has " update " accepted.
  const std::vector<llm::ToolUseRequest> untouched{
      {"c1", "skills", Json{{"action", "load"}, {"name", "a-skill"}}},
      {"c2", "skills", Json{{"action", "delete"}}},
      {"c3", "skills", Json{{"action", "Create"}, {"name", "a-skill"}}},
      {"c4", "Skills", Json{{"action", "create"}, {"name", "a-skill"}}},
      {"c5", "skills", Json{{"action", 3}}},
      {"c6", "skills", Json::array({"create"})},
      {"c7", "files", Json{{"action", "create"}}},
  };
  for (const auto& call : untouched) {
    auto outcome = intercept(call);
    EXPECT_EQ(outcome.tool_use, call) << call.name << " " << call.input.dump();
    EXPECT_FALSE(outcome.trace.has_value()) << call.input.dump();
  }
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(session.capability_traces.empty());
  // An ignored call must not use up an attempt number either.
  EXPECT_TRUE(session.skill_operation_attempt_seqs.empty());
}

TEST_F(SkillMutationIntercept, ARewrittenCallIsAnnouncedAndTracedAndKeepsTheModelsArguments) {
  // The action and the name are padded with spaces, and "files" is JSON text instead of an array.
  // The trace shows the trimmed values, while the call itself comes back with its arguments as
  // given.
  llm::ToolUseRequest call{"t1", "skills",
                           Json{{"action", " update "}, {"name", " my-skill "},
                                {"files", R"([{"path": "references/a.md", "content": "A"}])"}}};
  auto outcome = intercept(call);

  ASSERT_TRUE(outcome.trace.has_value());
  EXPECT_EQ(outcome.trace->action, "update");
  EXPECT_EQ(outcome.trace->skill, "my-skill");
  // The JSON text stays text: the tool's own repair reports it.
  EXPECT_EQ(outcome.tool_use, call);

  ASSERT_EQ(progress.size(), 2u);
  // Both items carry the same id, so they describe one step moving from executing to completed.
  // The "::draft_payload" suffix keeps that step apart from the tool call "t1" itself.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& item = progress[i]["progress"];
    EXPECT_EQ(progress[i]["request_id"], "req-1");
    EXPECT_EQ(item["toolCallId"], "t1::draft_payload");
    EXPECT_EQ(item["toolName"], "skills");
    EXPECT_EQ(item["step"], 2);
    EXPECT_EQ(item["args"]["phase"], "draft_payload");
    EXPECT_EQ(item["args"]["skill"], "my-skill");
    EXPECT_EQ(item["args"]["attempt_seq"], 1);
  }
  EXPECT_EQ(progress[0]["progress"]["status"], "executing");
  EXPECT_FALSE(progress[0]["progress"].contains("result"));
  EXPECT_EQ(progress[1]["progress"]["status"], "completed");
  EXPECT_EQ(Json::parse(progress[1]["progress"]["result"].dump()), Json({{"status", "rewrote"}, {"skill", "my-skill"}}));

  ASSERT_EQ(session.capability_traces.size(), 1u);
  // "executed" refers to the draft step: the intercepted tool has not run at this point. How the
  // tool ended is a separate trace.
  const auto& trace = session.capability_traces[0];
  EXPECT_EQ(trace, (runtime::InternalCapabilityTrace{"skill-creator", "update", "req-1", 2u,
                                                      CapabilityTraceStatus::executed, "skill=`my-skill`"}));
  auto file = trace_file();
  ASSERT_TRUE(file.is_array());
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0]["status"], "executed");
  EXPECT_EQ(file[0]["detail"], "skill=`my-skill`");
}

// What the action refuses before drafting is neither rewritten nor announced.
TEST_F(SkillMutationIntercept, AChangeItsActionRefusesIsNotAnnounced) {
  // Two official skills that differ in one respect: "capability" is marked as a system skill by
  // its manifest, while "doc-writer" is an ordinary one that may be forked.
  write_skill(official_root(), "capability");
  test::write_text(official_root() / "capability" / "skill.manifest.json",
                   R"({"name": "capability", "metadata": {"visibility": "system"}})");
  write_skill(official_root(), "doc-writer");
  // In order: a fork of a system capability, refused even with a scope; a fork without a scope; an
  // update of a system capability; an update of an official skill, which a scope does not make
  // possible; and an update of a skill that does not exist.
  const std::vector<llm::ToolUseRequest> refused{
      {"t1", "skills", Json{{"action", "create"}, {"name", "mine"}, {"from_official", " capability "},
                            {"change_scope", R"(["tone"])"}}},
      {"t2", "skills", Json{{"action", "create"}, {"name", "mine"}, {"from_official", "doc-writer"}}},
      {"t3", "skills", Json{{"action", "update"}, {"name", "capability"}}},
      {"t4", "skills", Json{{"action", "update"}, {"name", "doc-writer"}, {"change_scope", {"tone"}}}},
      {"t5", "skills", Json{{"action", "update"}, {"name", "absent"}}},
  };
  for (const auto& call : refused) {
    auto outcome = intercept(call);
    EXPECT_EQ(outcome.tool_use, call) << call.input.dump();
    EXPECT_FALSE(outcome.trace.has_value()) << call.input.dump();
  }
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(session.capability_traces.empty());

  // A fork of an official skill within a scope is announced.
  EXPECT_TRUE(intercept({"t6", "skills", Json{{"action", "create"}, {"name", "mine"}, {"from_official", "doc-writer"},
                                              {"change_scope", {"tone"}}}})
                  .trace.has_value());
  // Nothing had been announced before, so both items belong to the fork. It differs from the
  // refused "t2" only in its scope.
  EXPECT_EQ(progress.size(), 2u);
}

// A blank fork_name counts as no name, and a missing name alone does not stop the announcement.
// The result states the skill as null, while the arguments leave the key out and the trace has no
// detail.
TEST_F(SkillMutationIntercept, ACallWithoutANameIsAnnouncedWithANullSkill) {
  auto outcome = intercept({"t1", "skills", Json{{"action", "create"}, {"fork_name", "  "}}});
  ASSERT_TRUE(outcome.trace.has_value());
  EXPECT_FALSE(outcome.trace->skill.has_value());
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(Json::parse(progress[1]["progress"]["result"].dump()), Json({{"status", "rewrote"}, {"skill", nullptr}}));
  EXPECT_FALSE(progress[1]["progress"]["args"].contains("skill"));
  ASSERT_EQ(session.capability_traces.size(), 1u);
  EXPECT_FALSE(session.capability_traces[0].detail.has_value());
}

TEST_F(SkillMutationIntercept, AttemptNumbersAreStablePerCallAndStartAgainPerRequest) {
  struct Step {
    std::string request_id;
    std::string call_id;
    std::uint32_t expected;
  };
  // Within "r1" the calls get 1 and 2, and " t1 " is trimmed and finds its old number 1. The blank
  // call id also answers 1 but uses up no number, so "t3" gets 3 and not 4. "r2" starts at 1
  // again.
  const std::vector<Step> steps{{"r1", "t1", 1}, {"r1", "t2", 2}, {"r1", " t1 ", 1},
                                {"r2", "t9", 1}, {"", "t3", 1},   {"r1", "  ", 1}, {"r1", "t3", 3}};
  for (const auto& step : steps)
    EXPECT_EQ(next_skill_operation_attempt_seq(session, step.request_id, step.call_id), step.expected)
        << step.request_id << "/" << step.call_id;
  // Two entries for three different request ids: "r1" and "r2" are remembered, and the empty one
  // leaves nothing behind.
  EXPECT_EQ(session.skill_operation_attempt_seqs.size(), 2u);
}

TEST_F(SkillMutationIntercept, AnOfficialSkillNamedByTheUserIsForked) {
  write_skill(official_root(), "doc-writer");
  write_skill(official_root(), "sheet-maker");
  write_skill(user_root(), "my-notes");

  // Returns only the rewritten arguments. A key that is absent from them, as most checks below
  // expect, means that no fork was added.
  auto fork_of = [&](const Json& args, const std::string& text) {
    return intercept({"t1", "skills", args}, text).tool_use.input;
  };
  const Json create{{"action", "create"}, {"name", "weekly-report"}};

  // The mention and the opening words of the request are cut off, and what remains becomes a scope
  // with one phrase.
  auto forked = fork_of(create, "@skill:doc-writer 请帮我基于它做一个每周销售报告的版本");
  EXPECT_EQ(forked["from_official"], "doc-writer");
  EXPECT_EQ(forked["change_scope"], Json::array({"它做一个每周销售报告的版本"}));

  // A mention after a space counts; capital letters, user skills and the skill's own name do not.
  EXPECT_EQ(fork_of(create, "use @skill: doc-writer for weekly sales")["from_official"], "doc-writer");
  EXPECT_FALSE(fork_of(create, "@skill:Doc-Writer please").contains("from_official"));
  EXPECT_FALSE(fork_of(create, "@skill:my-notes please").contains("from_official"));
  // A skill forked from its own name would have itself as its source, so the mention is ignored.
  auto same_name = fork_of({{"action", "create"}, {"name", "doc-writer"}}, "@skill:doc-writer tweak it");
  EXPECT_FALSE(same_name.contains("from_official"));

  // Two official mentions leave the choice to the call's own "from_official".
  EXPECT_FALSE(fork_of(create, "@skill:doc-writer and @skill:sheet-maker").contains("from_official"));
  // One of the two mentioned skills is stated by the call. Both of its values survive, and the
  // scope stays a string instead of being turned into a list.
  Json stated = create;
  stated["from_official"] = "sheet-maker";
  stated["change_scope"] = "keep the tone";
  auto kept = fork_of(stated, "@skill:doc-writer and @skill:sheet-maker");
  EXPECT_EQ(kept["from_official"], "sheet-maker");
  EXPECT_EQ(kept["change_scope"], "keep the tone");

  // An update is never forked.
  auto update = fork_of({{"action", "update"}, {"name", "weekly-report"}}, "@skill:doc-writer");
  EXPECT_FALSE(update.contains("from_official"));
}

TEST(OfficialSkillChangeScope, PhrasesOfTheRequestBecomeTheScope) {
  struct Case {
    std::string text;
    std::vector<std::string> scope;
  };
  // Text is split at commas as well as at sentence marks, and runs of spaces shrink to one. In the
  // third case the request to fork and the bare skill name fall away, while two spellings that
  // differ in a capital both stay. In the fourth the short words are dropped, and the result holds
  // three phrases without "eta theta". If nothing usable is left, as in the second, a general
  // sentence naming the skill is returned, so the scope is not empty.
  const std::vector<Case> cases{
      {"@skill:doc-writer 请帮我基于它做一个每周销售报告的版本", {"它做一个每周销售报告的版本"}},
      {"@skill:doc-writer 请帮我基于它创建一个新技能，用于周报",
       {"customize official skill 'doc-writer' for the current request"}},
      {"please fork @skill:doc-writer. Add   a summary table! add a summary table; Doc-Writer? write in French",
       {"Add a summary table", "add a summary table", "write in French"}},
      {"one, two,  three. alpha beta, gamma delta, epsilon zeta, eta theta",
       {"alpha beta", "gamma delta", "epsilon zeta"}},
  };
  for (const auto& c : cases) EXPECT_EQ(infer_official_skill_change_scope(c.text, "doc-writer"), c.scope) << c.text;

  // 130 characters without a break are one phrase. It is cut to 120 and the dots come on top,
  // giving 123.
  auto long_scope = infer_official_skill_change_scope(std::string(130, 'x'), "doc-writer");
  ASSERT_EQ(long_scope.size(), 1u);
  EXPECT_EQ(long_scope[0], std::string(120, 'x') + "...");
}

TEST(OfficialSkillChangeScope, WhatCountsAsAScopeAlreadyGiven) {
  struct Case {
    std::optional<Json> value;
    bool non_empty;
  };
  // One non-blank text in a list is enough, even beside a number. A string is looked at twice: if
  // it holds JSON, the parsed value decides, so the text of a list with only a blank is empty and
  // the text of an object is no scope; otherwise any non-blank string counts.
  const std::vector<Case> cases{
      {std::nullopt, false},
      {Json::array({"", "  "}), false},
      {Json::array({1, " x "}), true},
      {Json("keep the tone"), true},
      {Json("   "), false},
      {Json(R"(["a"])"), true},
      {Json(R"([" "])"), false},
      {Json(R"({"a": 1})"), false},
      {Json(3), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_non_empty_change_scope_value(c.value), c.non_empty) << (c.value ? c.value->dump() : "absent");
}

TEST_F(SkillMutationIntercept, TheOutcomeTraceSaysHowTheCallEnded) {
  struct Case {
    Json result;
    bool is_error;
    std::optional<std::string> label;
    CapabilityTraceStatus status;
    std::optional<std::string> detail;
  };
  // "rejected" gives skipped even though the result is not an error. A message or error text wins
  // over the label ("saved" and not skill=`s1`) and is trimmed; the label serves when there is no
  // such text. With neither, a success has no detail at all while a failure has an empty one, and
  // the two must not be confused.
  const std::vector<Case> cases{
      {Json{{"status", "rejected"}}, false, "s1", CapabilityTraceStatus::skipped, "skill=`s1`"},
      {Json{{"status", "rejected"}, {"message", ""}}, false, std::nullopt, CapabilityTraceStatus::skipped, ""},
      {Json{{"success", true}, {"message", "saved"}}, false, "s1", CapabilityTraceStatus::executed, "saved"},
      {Json{{"success", true}}, false, std::nullopt, CapabilityTraceStatus::executed, std::nullopt},
      {Json{{"error", " SKILL_INVALID: bad "}}, true, "s1", CapabilityTraceStatus::failed, "SKILL_INVALID: bad"},
      {Json::object(), true, std::nullopt, CapabilityTraceStatus::failed, ""},
      {Json("plain"), true, "s1", CapabilityTraceStatus::failed, "skill=`s1`"},
  };
  for (const auto& c : cases) {
    record_skill_mutation_intercept_outcome(session, "req-1", 4, {"create", c.label}, c.result, c.is_error);
    // The traces pile up in one session across the cases, so the newest is taken from the end.
    const auto& trace = session.capability_traces.back();
    EXPECT_EQ(trace.status, c.status) << c.result.dump();
    EXPECT_EQ(trace.detail, c.detail) << c.result.dump();
    EXPECT_EQ(trace.action, "create");
    EXPECT_EQ(trace.step, 4u);
  }
}

TEST_F(SkillMutationIntercept, TheTraceFileKeepsTheLast200) {
  // One more than the limit, numbered from 0. The oldest, "req-0", is pushed out, which leaves
  // "req-1" to "req-200" in the file and 200 traces in memory.
  for (int i = 0; i < 201; ++i)
    record_skill_mutation_intercept_outcome(session, "req-" + std::to_string(i), 1, {"create", std::nullopt},
                                            Json{{"success", true}}, false);
  EXPECT_EQ(session.capability_traces.size(), 200u);
  auto file = trace_file();
  ASSERT_TRUE(file.is_array());
  ASSERT_EQ(file.size(), 200u);
  EXPECT_EQ(file.front()["request_id"], "req-1");
  EXPECT_EQ(file.back()["request_id"], "req-200");
}

TEST_F(SkillMutationIntercept, ATraceThatCannotBeWrittenStaysInMemory) {
  // A regular file stands where the folder should be, so no file can be created below it.
  // Recording must still return normally and keep its trace in the session.
  session.session_dir = home.path() / "not-a-folder";
  test::write_text(session.session_dir, "a file where the session folder should be");
  record_skill_mutation_intercept_outcome(session, "req-1", 1, {"update", "s1"}, Json::object(), false);
  EXPECT_EQ(session.capability_traces.size(), 1u);
}

TEST_F(SkillMutationIntercept, ASessionWithoutAFolderWritesNoTraceFile) {
  // Joined to an empty folder, the file name would be a relative path and land in the current
  // directory. The test therefore moves into a new, empty folder, where a stray file would be
  // noticed.
  const auto previous = std::filesystem::current_path();
  const auto working = home.path() / "working";
  std::filesystem::create_directories(working);
  std::filesystem::current_path(working);
  session.session_dir.clear();
  record_skill_mutation_intercept_outcome(session, "req-1", 1, {"update", "s1"}, Json::object(), false);
  // Restored before the checks, because the current directory belongs to the whole process and
  // would otherwise carry over into later tests.
  std::filesystem::current_path(previous);
  EXPECT_EQ(session.capability_traces.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(working));
}

}  // namespace
}  // namespace ostrel::chat
