#pragma once
// The long-term memory overlay of a turn: one user message holding the
// "<long_term_memory>" block, with what the recall selected. No recall runs
// yet, so a turn never has one; the record is what the turn reads of it.
#include <cstdint>
#include <optional>
#include <string>

#include "llm/conversation.hpp"

namespace ostrel::chat {

struct RuntimeMemoryOverlay {
  llm::AnthropicMessage message;
  std::string scope_key;
  std::optional<std::string> scope_hint;
  std::uint64_t selected_sessions = 0;
  std::uint64_t selected_fragments = 0;
  std::uint64_t chars = 0;
};

}  // namespace ostrel::chat
