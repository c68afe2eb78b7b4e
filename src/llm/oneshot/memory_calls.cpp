#include "llm/oneshot/memory_calls.hpp"

#include "infra/text/utf8.hpp"
#include "llm/oneshot/text_call.hpp"

namespace ostrel::llm {

namespace {

constexpr std::string_view kHistorySummary = "History summary";

}  // namespace

std::expected<std::string, std::string> summarize_history_span(const LlmService& service, std::string_view result_id,
                                                               const PromptTexts& prompt,
                                                               const std::stop_token& stop) {
  const RoleConfig& memory = service.memory;
  if (memory.provider == LlmProvider::Gemini) {
    return generate_gemini_text(memory, prompt, service.memory_max_tokens, kHistorySummary, result_id, stop);
  }
  auto answer = request_role_text(memory, memory.model, prompt, service.memory_max_tokens, result_id, stop);
  if (!answer) {
    return std::unexpected("History summary API error " + answer.error().status + ": " + answer.error().message);
  }
  auto trimmed = *answer ? infra::trim_whitespace(**answer) : std::string_view();
  if (trimmed.empty()) return std::unexpected(std::string("History summary returned empty content"));
  return std::string(trimmed);
}

std::expected<SchedulerIntentDecision, std::string> classify_scheduler_intent(const LlmService& service,
                                                                              std::string_view result_id,
                                                                              const PromptTexts& prompt,
                                                                              const std::stop_token& stop) {
  const MemoryTextCall call{"Scheduler intent router", "Scheduler intent router", prompt, 500};
  return run_memory_text_call<SchedulerIntentDecision>(
      service, result_id, call, [](const std::string& text) { return parse_scheduler_intent_response(text); }, stop);
}

}  // namespace ostrel::llm
