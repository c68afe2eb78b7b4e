// The turn diagnostic's JSON forms, its lenient reader and the session's
// diagnostics log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_packs/turn_diagnostic_record.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

// Sets the six optional units and one binding, so the written line has every key that can be left
// out. The golden file holds this record's line byte for byte; a value changed here has to change
// there too.
TurnDiagnosticRecord full_record() {
  TurnRuntimeSignals signals;
  signals.working_set_relevance = SignalLevel::medium;
  signals.evidence_boundary = EvidenceBoundary::mixed;
  signals.mixed_evidence = true;
  return TurnDiagnosticRecord{
      .request_id = "r1",
      .decision_source = "session_default",
      .decision_confidence = 0.25,
      .structural_signals = {"skill_package"},
      .policy_source = "session_default",
      .phase_graph = {"define", "report"},
      .evidence_mode = "balanced",
      .last_step = 3,
      .updated_at = "2026-03-04T05:06:07.250+00:00",
      .setup = TurnDiagSetup{.task_kind = "single", .key_counts = {.patent = 2}, .intents = {.public_web = true},
                             .active_problem_tag = "general"},
      .continuity = TurnDiagContinuity{.user_turn_count = 2, .has_tool_history = true},
      .memory = TurnDiagMemory{.decision_reason = "local_continuity"},
      .prompt = TurnDiagPrompt{.mode = "full", .context_pressure = "relaxed", .first_turn = true},
      .bindings = {{.capability = "web_search", .tool_name = "web"}},
      .execution = TurnDiagExecution{.tool_sequence = {"files", "web"},
                                     .semantic_sequence = {"file_system", "web_search"},
                                     .completed = true,
                                     .outcome = "completed"},
      .runtime_signals = signals};
}

// Presence decides what is written, not content. Empty `bindings` drops its key, while other empty
// lists such as `phase_graph` still write `[]`.
TEST(TurnDiagnosticForms, AbsentUnitsAndEmptyBindingsAreLeftOutAndPresentUnitsWriteEveryField) {
  // The whole text is compared, so key order and number form count as well: the confidence is
  // written `0.0`, the step `0`.
  EXPECT_EQ(turn_diagnostic_log_line({.request_id = "r1", .bindings = {}}),
            R"({"request_id":"r1","decision_source":"","decision_confidence":0.0,"structural_signals":[],)"
            R"("policy_source":"","phase_graph":[],"evidence_mode":"","last_step":0,"updated_at":""})");
  // An engaged `execution` with default fields still writes its object, because a reader must be
  // able to tell it from a turn without one.
  EXPECT_EQ(turn_diagnostic_log_line({.request_id = "r1", .execution = TurnDiagExecution{}}),
            R"({"request_id":"r1","decision_source":"","decision_confidence":0.0,"structural_signals":[],)"
            R"("policy_source":"","phase_graph":[],"evidence_mode":"","last_step":0,"updated_at":"",)"
            R"("execution":{"tool_sequence":[],"semantic_sequence":[],"guard_hits":[],"completed":false,"outcome":""}})");
  const infra::OrderedJson value = infra::write_json(full_record());
  EXPECT_EQ(value["bindings"][0]["tool_name"], "web");
  EXPECT_EQ(value["runtime_signals"]["evidence_boundary"], "mixed");
}

TEST(TurnDiagnosticForms, TheLogHoldsOneGoldenLinePerTurnEarliestFirst) {
  test::TempHome home;
  runtime::SessionState session;
  // The test doesn't create this directory, so the first append has to succeed for a session that
  // has no folder yet.
  session.session_dir = home.path() / "sessions" / "not-yet-made";
  ASSERT_TRUE(append_turn_diagnostics_jsonl(session, full_record()));
  const std::string golden = test::read_text(test::source_dir() / "tests/context_packs/golden/turn_diagnostics_line.jsonl");
  // Equality with the whole file shows that one append writes one line and nothing before or after
  // it.
  EXPECT_EQ(test::read_text(session.session_dir / turn_diagnostics_log_file_name), golden);
  TurnDiagnosticRecord later = full_record();
  later.request_id = "r2";
  ASSERT_TRUE(append_turn_diagnostics_jsonl(session, later));
  const std::string log = test::read_text(session.session_dir / turn_diagnostics_log_file_name);
  // Fatal on failure, because `substr(golden.size())` below throws when the log is shorter than
  // the golden line. The prefix also shows that the second append left the first line untouched.
  ASSERT_TRUE(log.starts_with(golden));
  EXPECT_EQ(log.substr(golden.size()), turn_diagnostic_log_line(later) + "\n");

  // The round trip is judged by writing the record again: a set value lost in reading would change
  // the text.
  auto read = infra::read_json_text<TurnDiagnosticRecord>(golden);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(turn_diagnostic_log_line(*read) + "\n", golden) << "reads back whole";
}

TEST(TurnDiagnosticReader, MissingFieldsTakeEmptyValuesAndUnknownKeysAreSkipped) {
  // The unknown key holds an object, so skipping it means passing over a nested value and not just
  // a scalar.
  auto only_id = infra::read_json_text<TurnDiagnosticRecord>(R"({"request_id": "r9", "surplus": {"a": 1}})");
  ASSERT_TRUE(only_id) << only_id.error();
  EXPECT_EQ(only_id->request_id, "r9");
  EXPECT_EQ(only_id->decision_confidence, 0.0);
  EXPECT_EQ(only_id->last_step, 0u);
  EXPECT_TRUE(only_id->structural_signals.empty());
  EXPECT_FALSE(only_id->setup || only_id->continuity || only_id->memory || only_id->prompt || only_id->execution ||
               only_id->runtime_signals);

  // A unit named in the text is engaged even when it gives one field; its other fields take their
  // defaults. The record above, which names no unit, leaves them disengaged.
  auto setup = infra::read_json_text<TurnDiagnosticRecord>(R"({"setup": {"task_kind": "compare"}})");
  ASSERT_TRUE(setup && setup->setup) << setup.error();
  EXPECT_EQ(setup->setup->task_kind, "compare");
  EXPECT_EQ(setup->setup->key_counts.patent + setup->setup->key_counts.paper + setup->setup->key_counts.url, 0u);
  const TurnDiagIntents& intents = setup->setup->intents;
  EXPECT_FALSE(intents.patent_paper || intents.public_web || intents.explicit_web_search || intents.follow_up_reference);
}

// The limit of the reader's leniency: a missing key is accepted, but a null is a wrong type, and
// text is not converted, so `"2"` is no step number. Counts refuse fractions and negatives. One
// bad member, even inside a unit, fails the whole read and gives no partial record.
TEST(TurnDiagnosticReader, ARepeatedKeyOrAWrongTypeMakesTheRecordUnreadable) {
  const std::vector<std::string> unreadable = {
      R"({"request_id": "a", "request_id": "b"})",
      R"({"setup": {"task_kind": "a", "task_kind": "b"}})",
      R"({"last_step": "2"})",
      R"({"last_step": 1.5})",
      R"({"last_step": -1})",
      R"({"continuity": {"user_turn_count": 2.5}})",
      R"({"memory": {"selected_fragments": -3}})",
      R"({"request_id": null})",
      R"({"decision_confidence": null})",
      R"({"decision_confidence": "high"})",
      R"({"execution": {"completed": "true"}})",
      R"({"runtime_signals": {"mixed_evidence": true, "mixed_evidence": false}})",
  };
  for (const auto& text : unreadable) EXPECT_FALSE(infra::read_json_text<TurnDiagnosticRecord>(text)) << text;
}

}  // namespace
}  // namespace ostrel::context_packs
