/*
 * Builds the system and user texts for two auxiliary model requests, one that summarizes older
 * turns and one that decides whether the latest turn asks for a scheduled task. Both functions
 * only assemble text: they cut long input to fixed character limits, put a placeholder or a
 * shorter layout where input is missing, and leave sending the request and reading the reply to
 * the caller.
 */
#include "llm/oneshot/auxiliary_prompts.hpp"

#include <fmt/format.h>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

namespace {

// These limits apply to each input on its own and bound the prompt's size. The turn limit holds
// per turn, so the number of earlier turns still adds to the length.
constexpr std::size_t kPriorSummaryChars = 2000;
constexpr std::size_t kOlderTurnsChars = 8000;
constexpr std::size_t kUserTurnChars = 1000;

// Sent as it stands and not as a format string: its literal braces would be read as replacement
// fields by fmt. The key names and the kind values are what the model is told to answer with, so a
// change here must be matched where the answer is read.
constexpr std::string_view kSchedulerRouterSystemText =
    "You are a scheduling intent router for a desktop chat app.\n"
    "Return ONLY one valid JSON object, with no markdown fences and no extra commentary.\n"
    "Required schema:\n"
    "{\n"
    "\"kind\": \"create_one_time|not_scheduler|needs_clarification\",\n"
    "\"confidence\": 0.0,\n"
    "\"prompt\": \"string|null\",\n"
    "\"name\": \"string|null\",\n"
    "\"trigger_mode\": \"after_minutes|at_local_datetime|null\",\n"
    "\"after_minutes\": 0,\n"
    "\"local_datetime\": \"YYYY-MM-DD HH:MM|null\",\n"
    "\"run_immediately_also\": false,\n"
    "\"clarification\": \"string|null\"\n"
    "}.\n"
    "Decide semantically across languages. A scheduling intent asks the app to execute, remind, or run a task at a "
    "future time. If the user asks only for an immediate answer or analysis, return kind=not_scheduler. If the user "
    "explicitly asks for both immediate execution and future execution, set run_immediately_also=true. If a "
    "future-task intent is clear but the time or task body is missing, return kind=needs_clarification.\n"
    "Only return kind=create_one_time when the latest user turn asks for scheduling. Earlier user turns are context "
    "only; use them to resolve references in the latest turn, but never create a scheduled task from an earlier turn "
    "by itself.\n"
    "Use after_minutes for relative delays. Use at_local_datetime only when an absolute local date and time can be "
    "resolved from the supplied current datetime and timezone. Keep local_datetime in 24-hour YYYY-MM-DD HH:MM "
    "format. Put only the future task body in prompt. Do not answer, analyze, retrieve, or execute the task "
    "content.\n"
    "confidence must be in [0,1].\n";

}  // namespace

PromptTexts build_history_summary_prompt(std::string_view older_turns, std::string_view prior_summary,
                                         std::string_view language) {
  PromptTexts prompt;
  // The language goes into the system text as given, with no fallback for an empty one.
  prompt.system = fmt::format(
      "You compress an OLDER span of a chat session into a COMPACT, durable summary for long-term continuity. Return "
      "ONLY the summary prose (no markdown fences, no preamble, no commentary). Capture as terse lines: the "
      "goal/intent, confirmed decisions, key files / artifacts / handles (keep restore refs like @session/... "
      "verbatim), conclusions reached, and still-open threads. Do NOT transcribe turns, quote messages, or include "
      "step-by-step chatter, routine acknowledgements, or tool-protocol details. Prefer durable facts over momentary "
      "state. Be brief. Write in the user's language: {}.",
      language);
  const std::string turns = infra::truncate_chars(older_turns, kOlderTurnsChars);
  const std::string_view prior = infra::trim_whitespace(prior_summary);
  // The prior summary is trimmed first, so one of blanks alone counts as absent and the prompt
  // does not announce an empty section.
  if (!prior.empty()) {
    prompt.user = fmt::format(
        "Prior summary so far (for continuity — extend it, do not repeat verbatim):\n{}\n\n"
        "Older turns to summarize (oldest to newest):\n{}\n",
        infra::truncate_chars(prior, kPriorSummaryChars), turns);
  } else {
    prompt.user = fmt::format("Older turns to summarize (oldest to newest):\n{}\n", turns);
  }
  return prompt;
}

PromptTexts build_scheduler_intent_router_prompt(const SchedulerIntentPromptInput& input) {
  // `language` is a view into the input's string, not a copy, so the input must stay alive until
  // the text is formatted. A missing or blank language becomes "unknown".
  std::string_view language =
      input.fallback_ui_language ? infra::trim_whitespace(*input.fallback_ui_language) : std::string_view();
  if (language.empty()) language = "unknown";
  const auto& turns = input.user_turns;
  const std::string latest = turns.empty() ? "(none)" : infra::truncate_chars(turns.back(), kUserTurnChars);
  std::string earlier;
  // Takes all turns but the last, which is shown apart as the latest. Writing i + 1 < size()
  // avoids size() - 1, which would wrap for an empty list. Turns a, b and c give "1. a" and "2. b"
  // on two lines, with c as the latest.
  for (std::size_t i = 0; i + 1 < turns.size(); ++i) {
    if (i > 0) earlier += '\n';
    earlier += fmt::format("{}. {}", i + 1, infra::truncate_chars(turns[i], kUserTurnChars));
  }
  // With no turn or a single one the loop adds nothing, and this line fills the section so that it
  // is not left empty.
  if (turns.size() <= 1) earlier = "0. (none)";
  PromptTexts prompt;
  prompt.system = std::string(kSchedulerRouterSystemText);
  prompt.user = fmt::format(
      "Fallback UI language:\n{}\n\nCurrent local datetime:\n{}\n\nTimezone:\n{}\n\nLatest user turn:\n{}\n\n"
      "Earlier user turns for context only (oldest to newest):\n{}\n",
      language, infra::trim_whitespace(input.local_datetime), infra::trim_whitespace(input.time_zone), latest,
      earlier);
  return prompt;
}

}  // namespace ostrel::llm
