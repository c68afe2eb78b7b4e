// The turn's diagnostic records and the payload-dump metadata built from them.
#include <gtest/gtest.h>

#include "chat/turn/payload_dump_metadata.hpp"
#include "chat/turn/turn_diagnostics.hpp"
#include "infra/clock.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Checks what a turn's diagnostic record says in its light and full forms, and the metadata
// written beside a payload dump. The full record is built from what full_input gathers out of the
// fixture's members, read anew at each call, so a test changes a member and builds again to see
// the effect. The dump tests combine a light record with the prepared step, the policy and the
// mission. The clock stands still during each test, so the time stamp can be compared as well.
class TurnRecords : public ::testing::Test {
 protected:
  // 1'700'000'000'123 ms after the epoch is 2023-11-14T22:13:20.123 UTC, the updated_at the light
  // record is compared with; the 123 shows that milliseconds are kept.
  TurnRecords() {
    infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::milliseconds(1'700'000'000'123)); });
  }
  // The clock is set through a free function and not held by the fixture, so the fixed one would
  // stay in force for later tests of the process if it were not taken out here.
  ~TurnRecords() override { infra::set_clock_for_tests({}); }

  // Takes the members as they are at the time of the call. The outcome comes in as a view, so the
  // caller's string has to live until the record is built.
  FullTurnDiagnosticInput full_input(std::string_view outcome) {
    return {.request_id = "r1",
            .step = 3,
            .strategy = strategy,
            .policy = policy,
            .runtime_signals = signals,
            .retrieval = retrieval,
            .active_problem_tag = "tag",
            .continuity = continuity,
            .memory_overlay = overlay,
            .prompt_signals = prompt_signals,
            .prompt_mode = "minimal",
            .context_pressure = "tight",
            .tool_sequence = tools,
            .semantic_sequence = labels,
            .guard_hits = markers,
            .outcome = outcome};
  }

  context_packs::TurnTaskStrategy strategy{{"skill_package"}, 0.0};
  runtime::ContextPolicy policy;
  std::optional<context_packs::TurnRuntimeSignals> signals;
  // Two patents, no paper and one URL: the full record turns these lists into key_counts of 2, 0
  // and 1.
  context_packs::RetrievalPolicyState retrieval{.task_kind = "compare", .patent_numbers = {"CN1", "US2"}, .urls = {"u"},
                                 .public_web_intent = true};
  std::optional<context_packs::TurnDiagContinuity> continuity;
  std::optional<memory::RuntimeMemoryOverlay> overlay;
  PromptModeSignals prompt_signals{.first_turn = true};
  std::vector<std::string> tools, labels, markers;
};

// With nullopt as the last argument the record still has a setup, made of empty texts, zero counts
// and false intents. The whole object is compared, so an extra key such as memory or execution
// would fail the test too.
TEST_F(TurnRecords, ALightRecordHasAnEmptySetupAndNoUnitsOfTheFullRecord) {
  const Json light = Json(infra::write_json(build_turn_diagnostic_record("r1", 2, strategy, policy, std::nullopt)));
  EXPECT_EQ(light, (Json{{"request_id", "r1"},
                         {"decision_source", "session_default"},
                         {"decision_confidence", 0.0},
                         {"structural_signals", {"skill_package"}},
                         {"policy_source", "session_default"},
                         {"phase_graph", policy.phase_graph},
                         {"evidence_mode", policy.evidence_mode},
                         {"last_step", 2},
                         {"updated_at", "2023-11-14T22:13:20.123+00:00"},
                         {"setup",
                          {{"task_kind", ""},
                           {"key_counts", {{"patent", 0}, {"paper", 0}, {"url", 0}}},
                           {"intents",
                            {{"patent_paper", false},
                             {"public_web", false},
                             {"explicit_web_search", false},
                             {"follow_up_reference", false}}},
                           {"active_problem_tag", ""}}}}));
  // Written in the declared key order.
  const std::string text = infra::json_dump(infra::write_json(build_turn_diagnostic_record("r1", 2, strategy, policy, {})));
  EXPECT_LT(text.find("\"request_id\""), text.find("\"decision_source\""));
  EXPECT_LT(text.find("\"updated_at\""), text.find("\"setup\""));
}

TEST_F(TurnRecords, AFullRecordFillsSetupMemoryPromptAndExecution) {
  const Json full = Json(infra::write_json(build_full_turn_diagnostic_record(full_input("completed"))));
  EXPECT_EQ(full["last_step"], 3);
  EXPECT_EQ(full["setup"]["task_kind"], "compare");
  EXPECT_EQ(full["setup"]["key_counts"], (Json{{"patent", 2}, {"paper", 0}, {"url", 1}}));
  EXPECT_EQ(full["setup"]["intents"]["public_web"], true);
  EXPECT_EQ(full["setup"]["active_problem_tag"], "tag");
  // Without an overlay the memory unit is still written: not queried, zero counts, and local
  // continuity as the reason.
  EXPECT_EQ(full["memory"], (Json{{"queried", false}, {"decision_reason", "local_continuity"},
                                  {"selected_sessions", 0}, {"selected_fragments", 0}}));
  EXPECT_EQ(full["prompt"]["mode"], "minimal");
  EXPECT_EQ(full["prompt"]["first_turn"], true);
  EXPECT_EQ(full["execution"], (Json{{"tool_sequence", Json::array()}, {"semantic_sequence", Json::array()},
                                     {"guard_hits", Json::array()}, {"completed", true}, {"outcome", "completed"}}));
  // These units have no empty form: with nothing to put in them, the key itself is left out.
  for (const char* absent : {"continuity", "bindings", "runtime_signals"}) EXPECT_FALSE(full.contains(absent)) << absent;

  overlay = memory::RuntimeMemoryOverlay{.selected_sessions = 2, .selected_fragments = 5};
  continuity = context_packs::TurnDiagContinuity{.user_turn_count = 4, .has_tool_history = true};
  signals = context_packs::TurnRuntimeSignals{.evidence_boundary = context_packs::EvidenceBoundary::mixed};
  const Json recalled = Json(infra::write_json(build_full_turn_diagnostic_record(full_input("completed"))));
  EXPECT_EQ(recalled["memory"], (Json{{"queried", true}, {"decision_reason", "recalled"},
                                      {"selected_sessions", 2}, {"selected_fragments", 5}}));
  EXPECT_EQ(recalled["continuity"]["user_turn_count"], 4);
  EXPECT_EQ(recalled["runtime_signals"]["evidence_boundary"], "mixed");
}

// The comparison neither trims nor folds case, so a single space at the end is enough to make the
// turn count as not completed. The outcome text is kept as given either way.
TEST_F(TurnRecords, OnlyTheExactOutcomeCompletedCountsAsCompleted) {
  for (const auto& [outcome, completed] : std::vector<std::pair<std::string, bool>>{
           {"completed", true}, {"completed ", false}, {"Completed", false}, {"approval_rejected", false}}) {
    const auto record = build_full_turn_diagnostic_record(full_input(outcome));
    EXPECT_EQ(record.execution->completed, completed) << "'" << outcome << "'";
    EXPECT_EQ(record.execution->outcome, outcome);
  }
}

// Makes one user message per inner list and one text block per string in it, because the lane
// sizes depend on both the message and the block that hold the pack.
PreparedStepMessages step_with(std::vector<std::vector<std::string>> messages_of_text_blocks) {
  PreparedStepMessages step;
  for (auto& texts : messages_of_text_blocks) {
    llm::AnthropicMessage message{"user", {}};
    for (auto& text : texts) message.content.emplace_back(llm::TextBlock{std::move(text)});
    step.messages.push_back(std::move(message));
  }
  return step;
}

TEST_F(TurnRecords, LaneSizesComeFromTheLastContextPackTheStepSent) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> messages;
    Json lanes;
  };
  // All six lanes are listed because whole objects are compared: a lane the pack does not hold
  // counts 0.
  const Json zero = {{"mission_recap", 0}, {"task_state", 0}, {"phase_state", 0},
                     {"evidence_cards", 0}, {"recent_dialogue", 0}, {"tool_envelopes", 0}};
  auto with = [&](Json changes) {
    Json lanes = zero;
    lanes.update(changes);
    return lanes;
  };
  // The seven characters between the task_state tags count 3 once the outer blanks are trimmed,
  // and 专利书 counts 3 although it takes 9 bytes in UTF-8. The abc after an opening tag with no
  // closing tag behind it counts 0. Among messages the last pack is taken, giving 2 for bb; among
  // the blocks of one message the first, giving 1 for a. Without a pack the result is null, not a
  // set of zeros.
  const std::vector<Case> cases = {
      {"no pack", {{"plain"}}, nullptr},
      {"trimmed characters", {{"<history_tail><lane_task_state>  abc \n</lane_task_state>"}}, with({{"task_state", 3}})},
      {"characters, not bytes", {{"<ucmf_context_pack><lane_mission_recap>专利书</lane_mission_recap>"}},
       with({{"mission_recap", 3}})},
      {"closing tag only before the opening tag",
       {{"<history_tail></lane_phase_state><lane_phase_state>abc"}}, zero},
      {"the later message wins",
       {{"<history_tail><lane_task_state>a</lane_task_state>"}, {"<history_tail><lane_task_state>bb</lane_task_state>"}},
       with({{"task_state", 2}})},
      {"the first pack block of a message wins",
       {{"<history_tail><lane_task_state>a</lane_task_state>", "<history_tail><lane_task_state>bb</lane_task_state>"}},
       with({{"task_state", 1}})},
  };
  for (const auto& c : cases) {
    const Json budget = build_context_budget_debug_metadata(step_with(c.messages), &policy, nullptr);
    EXPECT_EQ(budget["step_context"]["legacy_context_pack_final_chars"], c.lanes) << c.name;
    EXPECT_TRUE(budget["step_context"]["lane_budget_tokens"].is_object()) << c.name;
  }
}

// mission_recap and task_state are raised from 0 to 1, while evidence_cards and tool_envelopes may
// stay at 0. The budgets 7 and 9 pass through unchanged.
TEST_F(TurnRecords, LaneBudgetsKeepTheScaffoldLanesAboveZero) {
  policy.lane_budget_tokens = {.mission_recap = 0, .task_state = 0, .phase_state = 7,
                               .evidence_cards = 0, .recent_dialogue = 9, .tool_envelopes = 0};
  const Json budget = build_context_budget_debug_metadata(PreparedStepMessages{}, &policy, nullptr);
  EXPECT_EQ(budget["step_context"]["lane_budget_tokens"],
            (Json{{"mission_recap", 1}, {"task_state", 1}, {"phase_state", 7},
                  {"evidence_cards", 0}, {"recent_dialogue", 9}, {"tool_envelopes", 0}}));
  // Without a policy there are no budgets to show, so the result is null and not the raised
  // values.
  EXPECT_TRUE(build_context_budget_debug_metadata(PreparedStepMessages{}, nullptr, nullptr)["step_context"]
                  ["lane_budget_tokens"].is_null());
}

TEST_F(TurnRecords, DumpMetadataIsTheLightRecordWithTheContextBudgetBesideIt) {
  PreparedStepMessages step;
  // Three characters in nine UTF-8 bytes: the 3 expected below shows that characters are counted.
  step.system_prompt = "日本語";
  step.policy_reasons = {"first_turn"};
  step.progress_emphasis = true;
  const auto record = build_turn_diagnostic_record("r1", 1, strategy, policy, std::nullopt);
  const Json without_mission = build_turn_payload_dump_metadata(record, &step, &policy, nullptr);
  EXPECT_EQ(without_mission["request_id"], "r1");
  const Json& budget = without_mission["context_budget"];
  EXPECT_EQ(budget["prompt"]["system_prompt_chars"], 3);
  EXPECT_EQ(budget["turn_context"]["emphasis"], "tool_recovery");
  EXPECT_EQ(budget["mission"], (Json{{"present", false}}));
  // Position 1 is right behind the opening brace, where memory stands when the keys are in
  // alphabetical order.
  EXPECT_EQ(infra::json_dump(budget).find("\"memory\""), 1u) << "keys sorted";

  runtime::SessionMission mission;
  mission.source = "user_pinned";
  mission.revision = 4;
  EXPECT_EQ(build_turn_payload_dump_metadata(record, &step, &policy, &mission)["context_budget"]["mission"],
            (Json{{"present", true}, {"source", "user_pinned"}, {"revision", 4}}));
  // The step decides whether there is a budget: without it the key is left out, even though a
  // policy is given.
  EXPECT_FALSE(build_turn_payload_dump_metadata(record, nullptr, &policy, nullptr).contains("context_budget"));
}

}  // namespace
}  // namespace ostrel::chat
