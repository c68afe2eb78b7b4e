#pragma once
// What a step reports about its prompt before it is sent: the
// "chat:context_usage" event with its log line, the prompt-metrics log line,
// and the plain text of a provider message for the payload dumps. A failed
// emission is ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_events.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "llm/budget_fitting.hpp"

namespace ostrel::llm {

// The event payload: usage measured on the prompt before fitting, against the
// budget and against the trigger, each rounded and kept within 0..100.
app::ContextUsageEvent context_usage_event(std::string_view request_id, std::uint32_t step, std::uint64_t attempt,
                                           const PreparedBudgetMessages& prepared);

void emit_context_usage_event(infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step,
                              std::uint64_t attempt, const PreparedBudgetMessages& prepared);

// `measures`, when given and one for each message, are the messages' measures
// from their fit, so they are not serialised again.
void log_prompt_payload_metrics(std::string_view provider, std::string_view request_id, bool compact_mode,
                                std::string_view system_prompt, const std::vector<AnthropicMessage>& messages,
                                const infra::Json& tool_definitions,
                                const std::vector<MessageMeasure>* measures = nullptr);

// The "content" of a provider message as text: a string as it is, an array
// one line per element, anything else as compact JSON; none without content.
std::optional<std::string> provider_message_content_text(const infra::Json& message);

}  // namespace ostrel::llm
