#pragma once
// Whether a step's progress pack draws on the turn context index and whether
// it stresses tool recovery over task continuity, from the step number, the
// turn's runtime signals, the two inject-mode settings and how the
// transcript was fitted. Pure.
#include <cstdint>
#include <vector>

#include "context_packs/context_injection_settings.hpp"
#include "context_packs/step_message_projection.hpp"
#include "context_packs/turn_analysis/turn_runtime_signals.hpp"

namespace ostrel::chat {

// The two inject modes a step applies; the process-wide settings unless a
// test passes its own.
struct StepInjectModes {
  context_packs::InjectMode context_pack = context_packs::InjectMode::automatic;
  context_packs::InjectMode tool_recovery = context_packs::InjectMode::automatic;
};

StepInjectModes process_inject_modes();

struct ProgressDecision {
  bool include_index = false;
  bool recovery_emphasis = false;  // false: task continuity
};

ProgressDecision decide_step_progress(std::uint32_t step, const context_packs::TurnRuntimeSignals& signals,
                                      const StepInjectModes& modes, const context_packs::StepMessageBuildResult& build);

}  // namespace ostrel::chat
