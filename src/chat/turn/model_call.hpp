#pragma once
// The model call of one agent step: the chat role's provider picks the
// streamed step (OpenAI-compatible, Anthropic or Gemini), which does all the
// wire work; on the way back the provider's usage is recorded for the
// session (success only) and "api.latency" is tracked (always).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/kept_message_form.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/step_result.hpp"

namespace ostrel::chat {

struct ChatTurn;

// What one step adds to the turn for its model call: the prompt and messages
// as fitted for this step, and its diagnostics.
struct ModelCall {
  std::string_view system_prompt;
  std::vector<llm::AnthropicMessage>& messages;  // handed over to the streamed step
  std::uint32_t step = 0;
  const std::optional<infra::Json>& dump_metadata;
  const std::optional<llm::RuntimeMemoryTrace>& memory_trace;
  // One each of `messages` when the preparation gave them (else measured afresh).
  std::span<const llm::MessageMeasure> message_measures = {};
  std::span<llm::KeptMessageForm* const> kept_forms = {};
};

// The streamed step's result, or its error text unchanged. The turn gives the
// service, the offered tools, the ids, the dump folder (its parent holds the
// usage records), the emitter and the stop token.
std::expected<llm::StreamResult, std::string> stream_chat(const ChatTurn& turn, const ModelCall& call);

}  // namespace ostrel::chat
