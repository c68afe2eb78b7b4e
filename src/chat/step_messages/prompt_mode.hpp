#pragma once
// The choice between the full and the minimal system prompt from the turn's
// prompt-mode signals: relaxed pressure always keeps the full prompt,
// critical pressure always takes the minimal one, tight pressure weighs the
// signals. Pure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capability/prompt.hpp"
#include "chat/turn_setup/turn_setup.hpp"

namespace ostrel::chat {

using capability::PromptMode;

struct PromptModeDecision {
  PromptMode mode = PromptMode::full;
  std::vector<std::string> reasons;
  std::uint32_t full_score = 0;
  std::uint32_t minimal_score = 0;
};

PromptModeDecision decide_prompt_mode(const PromptModeSignals& signals);

std::string_view prompt_mode_name(PromptMode mode);              // "full", "minimal"
std::string_view context_pressure_name(ContextPressure pressure);  // "relaxed", "tight", "critical"

}  // namespace ostrel::chat
