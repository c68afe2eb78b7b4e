#pragma once
// The memory-role calls of the chat turn, each building its own prompt from
// its inputs: the mission router (500 tokens) and the progress curator (700),
// which try the memory model and then the chat model; the history summary
// (one attempt with the memory model, `memory_max_tokens`); and the
// scheduler intent router (memory model, then chat model; 500 tokens).
// Callers bound them (6 s for the router, 10 s for the curator, 20 s for the
// summary; the chat request's stop token for the scheduler router).
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/llm_service.hpp"
#include "llm/mission/mission_decision.hpp"
#include "llm/mission/mission_progress.hpp"
#include "llm/oneshot/auxiliary_prompts.hpp"
#include "llm/oneshot/scheduler_intent.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::llm {

// Errors begin with "Mission router" ("... API error <status>: <body>",
// "... returned empty content", "... API error: unknown failure"), or are the
// parser's "Mission decision response ..."; on Gemini they carry the label
// "Mission decision router".
std::expected<MissionDecision, std::string> classify_session_mission(
    const LlmService& service, std::string_view result_id, const runtime::SessionMission& mission,
    std::string_view latest_user_message, const std::vector<std::string>& recent_user_messages,
    const std::stop_token& stop = {});

// Errors begin with "Mission progress curator", or are the parser's
// "Mission progress response ...".
std::expected<MissionProgress, std::string> curate_session_mission_progress(
    const LlmService& service, std::string_view result_id, const runtime::SessionMission& mission,
    std::string_view latest_user_message, std::string_view latest_assistant_response,
    const std::stop_token& stop = {});

// The answer trimmed. Errors: "History summary API error <status>: <body>",
// "History summary returned empty content".
std::expected<std::string, std::string> summarize_history_span(const LlmService& service, std::string_view result_id,
                                                               std::string_view rendered_span,
                                                               std::string_view prior_summary,
                                                               std::string_view language,
                                                               const std::stop_token& stop = {});

std::expected<SchedulerIntentDecision, std::string> classify_scheduler_intent(const LlmService& service,
                                                                              std::string_view result_id,
                                                                              const SchedulerIntentPromptInput& input,
                                                                              const std::stop_token& stop = {});

}  // namespace ostrel::llm
