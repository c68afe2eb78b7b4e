#pragma once
// The long-term memory overlay of a turn: the "<long_term_memory>" block made
// from rendered fragment lines within a character limit, and the user message
// that carries it with what the recall selected. Complete.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/conversation.hpp"

namespace ostrel::memory {

struct RetrievedLongTermMemoryContext {
  std::string text;  // the whole block
  std::string scope_key;
  std::uint64_t selected_sessions = 0;
  std::uint64_t selected_fragments = 0;
};

struct RuntimeMemoryOverlay {
  llm::AnthropicMessage message;
  std::string scope_key;
  std::optional<std::string> scope_hint;
  std::uint64_t selected_sessions = 0;
  std::uint64_t selected_fragments = 0;
  std::uint64_t chars = 0;
};

struct LongTermMemoryBlock {
  std::string text;
  std::uint64_t fragment_lines = 0;
};

// The opening tag, the two notice lines, one "- past_session_fragment: "
// line per fragment while the closed block stays within `char_limit`
// (stopping at the first that does not fit), the closing tag; none when no
// fragment line fits.
std::optional<LongTermMemoryBlock> build_long_term_memory_overlay(const std::vector<std::string>& fragment_lines,
                                                                  std::uint64_t char_limit);

// Role "user", one text block; the hint trimmed (none when blank); `chars`
// the block's character count.
RuntimeMemoryOverlay build_runtime_memory_overlay(const RetrievedLongTermMemoryContext& context,
                                                  const std::optional<std::string>& scope_hint);

}  // namespace ostrel::memory
