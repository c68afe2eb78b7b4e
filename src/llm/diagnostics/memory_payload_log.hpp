#pragma once
// How much long-term memory text a step's prompt carries: one INFO line and
// the "memory.inject" event, written after a request's messages are prepared.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "llm/conversation.hpp"

namespace ostrel::llm {

// What the long-term memory recall put into a step (built by the memory side
// of the chat turn).
struct RuntimeMemoryTrace {
  std::string scope_key;
  std::optional<std::string> scope_hint;
  std::uint64_t selected_sessions = 0;
  std::uint64_t selected_fragments = 0;
};

// Silent without a trace, or when no user message has a Text block holding
// "<long_term_memory>"; otherwise measures the first such message.
void log_runtime_memory_payload_event(const std::string& request_id, std::uint32_t step, std::uint64_t attempt,
                                      const std::optional<RuntimeMemoryTrace>& trace,
                                      const std::vector<AnthropicMessage>& messages);

}  // namespace ostrel::llm
