#pragma once
// The memory-role calls of the chat turn that this layer can make with the
// prompts it is given: the history summary (one attempt with the memory
// model, `memory_max_tokens`) and the scheduler intent router (memory model,
// then the chat model; 500 tokens). Callers bound them (20 s for the summary;
// the chat request's stop token for the router).
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "llm/llm_service.hpp"
#include "llm/oneshot/oneshot_prompts.hpp"
#include "llm/oneshot/scheduler_intent.hpp"

namespace ostrel::llm {

// The answer trimmed. Errors: "History summary API error <status>: <body>",
// "History summary returned empty content".
std::expected<std::string, std::string> summarize_history_span(const LlmService& service, std::string_view result_id,
                                                               const PromptTexts& prompt,
                                                               const std::stop_token& stop = {});

std::expected<SchedulerIntentDecision, std::string> classify_scheduler_intent(const LlmService& service,
                                                                              std::string_view result_id,
                                                                              const PromptTexts& prompt,
                                                                              const std::stop_token& stop = {});

}  // namespace ostrel::llm
