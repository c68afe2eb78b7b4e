#include "llm/token_estimate.hpp"

#include <limits>

#include "infra/text/utf8.hpp"
#include "infra/saturating.hpp"

namespace ostrel::llm {

std::uint64_t estimate_text_tokens(std::string_view text) {
  std::uint64_t chars = 0;
  std::uint64_t ascii = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += infra::utf8_char_length(text, pos)) {
    ++chars;
    if (static_cast<unsigned char>(text[pos]) < 0x80) ++ascii;
  }
  if (chars == 0) return 0;
  return (ascii + 3) / 4 + (chars - ascii + 1) / 2;
}

std::uint64_t estimate_block_tokens(const ContentBlock& block) {
  struct Visitor {
    std::uint64_t operator()(const TextBlock& b) const { return estimate_text_tokens(b.text); }
    std::uint64_t operator()(const ThinkingBlock& b) const { return estimate_text_tokens(b.thinking); }
    std::uint64_t operator()(const ToolUseBlock& b) const {
      return estimate_text_tokens(b.id) + estimate_text_tokens(b.name) +
             estimate_text_tokens(infra::json_dump(b.input));
    }
    std::uint64_t operator()(const ToolResultBlock& b) const {
      return estimate_text_tokens(b.tool_use_id) + estimate_text_tokens(serialize_tool_result_content(b.content));
    }
    std::uint64_t operator()(const ContextPayloadBlock& b) const {
      return estimate_text_tokens(serialize_tool_result_content(b.payload));
    }
  };
  return std::visit(Visitor{}, block);
}

std::uint64_t estimate_message_tokens(const AnthropicMessage& message) {
  std::uint64_t total = 8;
  for (const ContentBlock& block : message.content) total = infra::saturating_add(total, estimate_block_tokens(block));
  return total;
}

std::uint64_t estimate_messages_tokens(const std::vector<AnthropicMessage>& messages) {
  std::uint64_t total = 0;
  for (const AnthropicMessage& message : messages) total = infra::saturating_add(total, estimate_message_tokens(message));
  return total;
}

std::uint64_t estimate_prompt_tokens_for_debug(std::string_view system_prompt,
                                               const std::vector<AnthropicMessage>& messages,
                                               const infra::Json& tool_definitions) {
  std::uint64_t total = infra::saturating_add(estimate_text_tokens(system_prompt), estimate_messages_tokens(messages));
  return infra::saturating_add(total, estimate_text_tokens(infra::json_dump(tool_definitions)));
}

std::string truncate_tail_for_budget(std::string_view text, std::size_t max_chars) {
  const std::size_t chars = infra::utf8_char_count(text);
  if (chars <= max_chars) return std::string(text);
  return "...[truncated]" + std::string(text.substr(infra::utf8_prefix(text, chars - max_chars).size()));
}

}  // namespace ostrel::llm
