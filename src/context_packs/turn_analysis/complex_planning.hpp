#pragma once
// Whether a turn's prompt asks for multi-step planning or analysis, one of
// the signals from which each step picks the full or the minimal system prompt.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::context_packs {

// Whether the prompt asks for multi-step planning or analysis: a set flag or
// the task kind "compare", several lines, step or sequencing words, planning
// words, or at least two sentences.
bool prompt_complex_planning(const std::optional<std::string>& latest_user_text, std::string_view task_kind,
                             bool explicit_expand, bool follow_up_reference_intent);

}  // namespace ostrel::context_packs
