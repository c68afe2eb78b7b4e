/*
 * Builds turn diagnostic records in two layers: a light record from the strategy, policy and
 * runtime signals, and a full one that starts from the light one and fills in the remaining units.
 * Both builders only read their inputs and return a record by value, with text views copied into
 * owned strings. The result therefore stays valid after the turn's own values change or go away.
 */
#include "chat/turn/turn_diagnostics.hpp"

#include "infra/clock.hpp"
#include "telemetry/event.hpp"

namespace ostrel::chat {

namespace {

// Stands for both the decision source and the policy source, so these two fields are the same in
// each record whatever strategy or policy is passed in.
constexpr std::string_view session_default = "session_default";

}  // namespace

// `updated_at` is the moment the record is built, not the moment it is written. The setup unit is
// present but default-built, which is what the full builder later replaces.
context_packs::TurnDiagnosticRecord build_turn_diagnostic_record(std::string_view request_id, std::uint32_t step,
                                                  const context_packs::TurnTaskStrategy& strategy,
                                                  const runtime::ContextPolicy& policy,
                                                  const std::optional<context_packs::TurnRuntimeSignals>& runtime_signals) {
  return context_packs::TurnDiagnosticRecord{.request_id = std::string(request_id),
                              .decision_source = std::string(session_default),
                              .decision_confidence = strategy.confidence,
                              .structural_signals = strategy.structural_signals,
                              .policy_source = std::string(session_default),
                              .phase_graph = policy.phase_graph,
                              .evidence_mode = policy.evidence_mode,
                              .last_step = step,
                              .updated_at = telemetry::rfc3339_utc(infra::now()),
                              .setup = context_packs::TurnDiagSetup{},
                              .runtime_signals = runtime_signals};
}

context_packs::TurnDiagnosticRecord build_full_turn_diagnostic_record(const FullTurnDiagnosticInput& input) {
  context_packs::TurnDiagnosticRecord record = build_turn_diagnostic_record(input.request_id, input.step, input.strategy,
                                                             input.policy, input.runtime_signals);
  const context_packs::RetrievalPolicyState& retrieval = input.retrieval;
  // Replaces the empty setup unit of the light record. Only the number of keys is kept, not the
  // keys: two patent numbers, no paper and one URL give the counts 2, 0 and 1.
  record.setup = context_packs::TurnDiagSetup{
      .task_kind = retrieval.task_kind,
      .key_counts = {.patent = retrieval.patent_numbers.size(),
                     .paper = retrieval.paper_ids.size(),
                     .url = retrieval.urls.size()},
      .intents = {.patent_paper = retrieval.patent_paper_intent,
                  .public_web = retrieval.public_web_intent,
                  .explicit_web_search = retrieval.explicit_web_search_intent,
                  .follow_up_reference = retrieval.follow_up_reference_intent},
      .active_problem_tag = std::string(input.active_problem_tag)};
  record.continuity = input.continuity;
  // The presence of an overlay alone decides `queried`: an overlay that selected nothing still
  // counts as queried with the reason "recalled", and only a missing one gives "local_continuity".
  record.memory = input.memory_overlay
                      ? context_packs::TurnDiagMemory{.queried = true,
                                       .decision_reason = "recalled",
                                       .selected_sessions = input.memory_overlay->selected_sessions,
                                       .selected_fragments = input.memory_overlay->selected_fragments}
                      : context_packs::TurnDiagMemory{.queried = false, .decision_reason = "local_continuity"};
  const PromptModeSignals& signals = input.prompt_signals;
  record.prompt = context_packs::TurnDiagPrompt{.mode = std::string(input.prompt_mode),
                                 .context_pressure = std::string(input.context_pressure),
                                 .first_turn = signals.first_turn,
                                 .early_session = signals.early_session,
                                 .complex_planning = signals.complex_planning,
                                 .memory_heavy = signals.memory_heavy,
                                 .working_context_rich = signals.working_context_rich};
  // `completed` is derived from `outcome` by exact comparison, so the two fields can't disagree:
  // "completed" gives true, and any other text, including an empty one, gives false.
  record.execution = context_packs::TurnDiagExecution{.tool_sequence = input.tool_sequence,
                                       .semantic_sequence = input.semantic_sequence,
                                       .guard_hits = input.guard_hits,
                                       .completed = input.outcome == "completed",
                                       .outcome = std::string(input.outcome)};
  return record;
}

}  // namespace ostrel::chat
