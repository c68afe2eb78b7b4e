#pragma once
// The diagnostic record of a turn, built from values the turn already holds;
// nothing here writes. The light record goes with every step's payload dump
// and into the session's turn context index after each tool call; the full
// record is appended to the diagnostics log when the turn ends with its answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/turn_diagnostic_record.hpp"
#include "memory/memory_overlay.hpp"
#include "context_packs/turn_analysis/turn_signal_derivation.hpp"
#include "context_packs/turn_analysis/turn_task_strategy.hpp"
#include "chat/turn_setup/turn_setup.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Decision and policy fields, the step and the runtime signals; an empty setup unit.
context_packs::TurnDiagnosticRecord build_turn_diagnostic_record(std::string_view request_id, std::uint32_t step,
                                                  const context_packs::TurnTaskStrategy& strategy,
                                                  const runtime::ContextPolicy& policy,
                                                  const std::optional<context_packs::TurnRuntimeSignals>& runtime_signals);

struct FullTurnDiagnosticInput {
  std::string_view request_id;
  std::uint32_t step = 0;
  const context_packs::TurnTaskStrategy& strategy;
  const runtime::ContextPolicy& policy;
  const std::optional<context_packs::TurnRuntimeSignals>& runtime_signals;
  const context_packs::RetrievalPolicyState& retrieval;
  std::string_view active_problem_tag;
  const std::optional<context_packs::TurnDiagContinuity>& continuity;
  const std::optional<memory::RuntimeMemoryOverlay>& memory_overlay;
  const PromptModeSignals& prompt_signals;
  std::string_view prompt_mode;
  std::string_view context_pressure;
  const std::vector<std::string>& tool_sequence;
  const std::vector<std::string>& semantic_sequence;
  const std::vector<std::string>& guard_hits;
  std::string_view outcome;
};

context_packs::TurnDiagnosticRecord build_full_turn_diagnostic_record(const FullTurnDiagnosticInput& input);

}  // namespace ostrel::chat
