/*
 * Renders the signal levels and flags as one line of key=value pairs for the log.
 */
#include "context_packs/turn_analysis/turn_runtime_signals.hpp"

#include <fmt/core.h>

namespace ostrel::context_packs {

std::string TurnRuntimeSignals::log_summary() const {
  using infra::enum_name;
  // Arguments fill the placeholders by position, so a new or moved field must change in both lists
  // at the same place. The two bools are passed without enum_name.
  return fmt::format(
      "working_set_relevance={} evidence_boundary={} answer_commitment={} verification_risk={} "
      "deep_read_pressure={} artifact_reuse_ready={} continuation_strength={} mixed_evidence={} "
      "comparison_pressure={} output_commitment={}",
      enum_name(working_set_relevance), enum_name(evidence_boundary), enum_name(answer_commitment),
      enum_name(verification_risk), enum_name(deep_read_pressure), artifact_reuse_ready,
      enum_name(continuation_strength), mixed_evidence, enum_name(comparison_pressure), enum_name(output_commitment));
}

}  // namespace ostrel::context_packs
