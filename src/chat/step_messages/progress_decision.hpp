#pragma once
// Whether a step's progress pack carries a continuity or a tool-recovery
// section, and which of the two it stresses, from the step number, the
// turn's runtime signals, the two inject-mode settings and how the
// transcript was fitted. Pure.
#include <cstdint>
#include <vector>

#include "context_packs/context_pack_inject_modes.hpp"
#include "context_packs/step_message_projection.hpp"
#include "context_packs/turn_analysis/turn_runtime_signals.hpp"

namespace ostrel::chat {

struct ProgressDecision {
  bool should_inject = false;
  bool tool_recovery_emphasis = false;  // false: task continuity
};

ProgressDecision decide_step_progress(std::uint32_t step, const context_packs::TurnRuntimeSignals& signals,
                                      const context_packs::InjectModeSettings& settings, const context_packs::StepMessageBuildResult& build);

}  // namespace ostrel::chat
