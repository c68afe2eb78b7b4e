#pragma once
// The prompts of two memory-role calls of the chat turn: the history summary,
// which compresses an older span of the chat that left the context, and the
// scheduler intent router, which decides whether the latest user turn asks
// for a task to run later. Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/oneshot/oneshot_prompts.hpp"

namespace ostrel::llm {

// The system text ends with the user's language as given; the user text holds
// the trimmed prior summary (cut to 2000 characters, only when not blank) and
// the older turns as given (cut to 8000 characters).
PromptTexts build_history_summary_prompt(std::string_view older_turns, std::string_view prior_summary,
                                         std::string_view language);

struct SchedulerIntentPromptInput {
  std::optional<std::string> fallback_ui_language;  // "unknown" when absent or blank
  std::string local_datetime;                        // "%Y-%m-%d %H:%M", trimmed in the prompt
  std::string time_zone;                             // "%Z %:z", trimmed in the prompt
  std::vector<std::string> user_turns;               // oldest first; each cut to 1000 characters
};

// The fixed system text asking for one JSON object, and the user text with the
// language, the local time, the zone, the latest turn and the earlier turns
// numbered from 1.
PromptTexts build_scheduler_intent_router_prompt(const SchedulerIntentPromptInput& input);

}  // namespace ostrel::llm
