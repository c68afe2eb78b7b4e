#pragma once
// Token estimates without a tokenizer: four ASCII characters or two other
// characters make a token; a message costs 8 plus its blocks. Every budget,
// trigger and usage figure of the LLM layer is in these estimated tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"

namespace ostrel::llm {

std::uint64_t estimate_text_tokens(std::string_view text);
std::uint64_t estimate_block_tokens(const ContentBlock& block);
// One message: 8 plus its blocks.
std::uint64_t estimate_message_tokens(const AnthropicMessage& message);
std::uint64_t estimate_messages_tokens(const std::vector<AnthropicMessage>& messages);

// System prompt + messages + the tool definitions as one compact JSON array.
std::uint64_t estimate_prompt_tokens_for_debug(std::string_view system_prompt,
                                               const std::vector<AnthropicMessage>& messages,
                                               const infra::Json& tool_definitions);

// "...[truncated]" followed by the last n characters when the text is longer.
std::string truncate_tail_for_budget(std::string_view text, std::size_t max_chars);

}  // namespace ostrel::llm
