/*
 * Picks the prompt by context pressure: the two outer levels decide outright, while the middle one
 * compares a weighted sum of the turn's signals with a sum that starts at 3. Each decision carries
 * at least one reason, so a caller can report why a mode was taken.
 */
#include "chat/step_messages/prompt_mode.hpp"

namespace ostrel::chat {

namespace {

constexpr std::uint32_t certain_score = 255;

std::vector<std::string> full_mode_reasons(const PromptModeSignals& s) {
  std::vector<std::string> reasons;
  const std::pair<bool, const char*> named[] = {{s.first_turn, "first_turn"},
                                                {s.early_session, "early_session"},
                                                {s.complex_planning, "complex_planning"},
                                                {s.verification_risk_high, "verification_risk_high"},
                                                {s.deep_read_pressure_high, "deep_read_pressure_high"},
                                                {s.working_context_rich, "working_context_rich"}};
  for (const auto& [set, name] : named)
    if (set) reasons.emplace_back(name);
  // Keeps the list from being empty when the full prompt is taken with no signal set.
  if (reasons.empty()) reasons.emplace_back("default_full");
  return reasons;
}

}  // namespace

PromptModeDecision decide_prompt_mode(const PromptModeSignals& s) {
  switch (s.context_pressure) {
    case ContextPressure::relaxed:
      // 255 marks a decision made without weighing and is not a sum; the weights below add up to
      // 18 at most. The other score stays 0.
      return {.mode = PromptMode::full, .reasons = full_mode_reasons(s), .full_score = certain_score};
    case ContextPressure::critical: {
      std::vector<std::string> reasons{"context_pressure_critical"};
      if (s.memory_heavy) reasons.emplace_back("memory_heavy");
      if (s.tool_heavy) reasons.emplace_back("tool_heavy");
      return {.mode = PromptMode::minimal, .reasons = std::move(reasons), .minimal_score = certain_score};
    }
    case ContextPressure::tight: break;
  }
  // Each flag counts as 0 or 1, so the full score runs from 0 to 18 and the minimal score from 3
  // to 7.
  const std::uint32_t full_score = 4u * s.first_turn + 5u * s.early_session + 3u * s.complex_planning +
                                   3u * s.verification_risk_high + 2u * s.deep_read_pressure_high +
                                   1u * s.working_context_rich;
  const std::uint32_t minimal_score = 3u + 2u * s.tool_heavy + 2u * s.memory_heavy;
  // A tie keeps the full prompt. With tool_heavy set the minimal score is 5: early_session alone
  // gives 5 and stays full, first_turn alone gives 4 and turns minimal.
  if (full_score >= minimal_score)
    return {.mode = PromptMode::full, .reasons = full_mode_reasons(s), .full_score = full_score,
            .minimal_score = minimal_score};
  std::vector<std::string> reasons{"context_pressure_tight"};
  if (s.tool_heavy) reasons.emplace_back("tool_heavy");
  if (s.memory_heavy) reasons.emplace_back("memory_heavy");
  return {.mode = PromptMode::minimal, .reasons = std::move(reasons), .full_score = full_score,
          .minimal_score = minimal_score};
}

std::string_view prompt_mode_name(PromptMode mode) { return mode == PromptMode::minimal ? "minimal" : "full"; }

std::string_view context_pressure_name(ContextPressure pressure) {
  switch (pressure) {
    case ContextPressure::tight: return "tight";
    case ContextPressure::critical: return "critical";
    case ContextPressure::relaxed: break;
  }
  return "relaxed";
}

}  // namespace ostrel::chat
