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
// estimate_text_tokens of the value's compact dump, without building the text.
std::uint64_t estimate_json_tokens(const infra::Json& value);
std::uint64_t estimate_block_tokens(const ContentBlock& block);
// One message: 8 plus its blocks.
std::uint64_t estimate_message_tokens(const AnthropicMessage& message);

// A message's estimate with the characters that budget fitting shrinks in
// proportion: those of its texts, thinking and tool calls, and those of its
// tool results and context payloads, each block serialised once for both.
struct MessageMeasure {
  std::uint64_t tokens = 0;
  std::uint64_t text_chars = 0;
  std::uint64_t tool_chars = 0;
  bool operator==(const MessageMeasure&) const = default;
};
MessageMeasure measure_message(const AnthropicMessage& message);
// The measure of a message with these blocks, whatever its role.
MessageMeasure measure_content(const std::vector<ContentBlock>& content);
// Adds one block to a message's measure.
void add_block(MessageMeasure& measure, const ContentBlock& block);
std::uint64_t estimate_messages_tokens(const std::vector<AnthropicMessage>& messages);
// measure_message of each message, in order: kept beside a message list that
// is shrunk or cut, so an unchanged message is serialised and estimated once.
std::vector<MessageMeasure> measure_each_message(const std::vector<AnthropicMessage>& messages);

// System prompt + messages + the tool definitions as one compact JSON array.
std::uint64_t estimate_prompt_tokens_for_debug(std::string_view system_prompt,
                                               const std::vector<AnthropicMessage>& messages,
                                               const infra::Json& tool_definitions);

// "...[truncated]" followed by the last n characters when the text is longer.
std::string truncate_tail_for_budget(std::string_view text, std::size_t max_chars);
// The same into `out`, reusing its storage, for a text of `chars` characters.
void assign_tail_for_budget(std::string& out, std::string_view text, std::size_t chars, std::size_t max_chars);

}  // namespace ostrel::llm
