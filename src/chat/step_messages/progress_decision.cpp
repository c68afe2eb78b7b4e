/*
 * Reduces the turn's signals and the losses of the transcript fit to two flags. Continuity and
 * recovery are settled separately, each under its own inject mode, and either one switches the
 * index on. It needs the finished build, because both the fitted messages and the loss counts feed
 * the decision.
 */
#include "chat/step_messages/progress_decision.hpp"

#include "context_packs/turn_analysis/runtime_budget_policy.hpp"

namespace ostrel::chat {

StepInjectModes process_inject_modes() {
  return {.context_pack = context_packs::turn_context_pack_inject_mode(),
          .tool_recovery = context_packs::turn_tool_recovery_inject_mode()};
}

ProgressDecision decide_step_progress(std::uint32_t step, const context_packs::TurnRuntimeSignals& signals,
                                      const StepInjectModes& modes, const context_packs::StepMessageBuildResult& build) {
  const bool first_step = step == 1;
  const bool deep_reuse =
      first_step && signals.deep_read_pressure != context_packs::SignalLevel::low && signals.artifact_reuse_ready;
  const bool continuing = signals.continuation_strength != context_packs::SignalLevel::low;
  const bool cross_request_candidate = first_step && (continuing || deep_reuse);
  // A lost tool pair is enough by itself, at whatever step; the first-step conditions only shape
  // the candidate flag.
  const bool needed = context_packs::cross_request_tool_recovery_needed(step, cross_request_candidate, build.messages) ||
                      build.metrics.lost_tool_pair_count != 0;

  bool continuity = needed || (build.metrics.dropped_non_scaffold_message_count != 0 &&
                               signals.continuation_strength != context_packs::SignalLevel::high);
  // The mode overrides come after the computed value, so never cancels even a detected need;
  // recovery can still turn the index on below.
  if (modes.context_pack == context_packs::InjectMode::always) continuity = true;
  if (modes.context_pack == context_packs::InjectMode::never) continuity = false;

  const context_packs::InjectMode recovery_mode = modes.tool_recovery;
  bool recovery = false;
  // Emphasis starts from the need and not from the modes: with both modes set to never and one
  // lost pair, the result is include_index false and recovery_emphasis true.
  bool emphasis = needed;
  // Under deep reuse, automatic acts like always. Without it, automatic recovers only on the first
  // step of a continuing turn.
  if (deep_reuse) {
    recovery = recovery_mode != context_packs::InjectMode::never;
  } else if (first_step && recovery_mode == context_packs::InjectMode::automatic) {
    recovery = continuing;
  } else {
    recovery = recovery_mode == context_packs::InjectMode::always;
  }
  if (recovery) emphasis = true;
  return {.include_index = continuity || recovery, .recovery_emphasis = emphasis};
}

}  // namespace ostrel::chat
