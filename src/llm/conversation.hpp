#pragma once
// The provider-neutral conversation kept with a model: messages of role "user"
// or "assistant", each a list of content blocks. The system prompt travels
// beside the list. Every wire format converts these records itself, field by
// field; they have no JSON form of their own and no stored file holds them.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::llm {

struct TextBlock {
  std::string text;
  bool operator==(const TextBlock&) const = default;
};

// The model's reasoning; only meaningful in assistant messages. A signed
// block (Anthropic's thinking with its signature) goes back to the provider
// as it came, beside the tool calls of its turn.
struct ThinkingBlock {
  std::string thinking;
  std::optional<std::string> signature = std::nullopt;
  bool operator==(const ThinkingBlock&) const = default;
};

// One tool call of the assistant. `signature` is the provider's opaque token
// for the call (Gemini's thought signature), sent back with it on the next request.
struct ToolUseBlock {
  std::string id;
  std::string name;
  infra::Json input;
  std::optional<std::string> signature = std::nullopt;
  bool operator==(const ToolUseBlock&) const = default;
};

// The result of one tool call; `is_error` is set only when the tool failed.
struct ToolResultBlock {
  std::string tool_use_id;
  infra::Json content;
  std::optional<bool> is_error;
  bool operator==(const ToolResultBlock&) const = default;
};

// A structured context block; only the payload's text form is ever sent,
// `kind` ("transcript_v1", "registry_v1", ...) is read by budget fitting.
// The payload keeps its members in the order it was built with: a block
// built from a sorted value stays sorted, a record keeps its declaration order.
struct ContextPayloadBlock {
  std::string kind;
  infra::OrderedJson payload;
  bool operator==(const ContextPayloadBlock&) const = default;
};

using ContentBlock = std::variant<TextBlock, ThinkingBlock, ToolUseBlock, ToolResultBlock, ContextPayloadBlock>;

struct AnthropicMessage {
  std::string role;  // "user" or "assistant"; adapters skip any other
  std::vector<ContentBlock> content;
  bool operator==(const AnthropicMessage&) const = default;
};

// The text form of a tool result's content or a context payload: a JSON
// string's own text (no quotes), any other value as compact JSON.
std::string serialize_tool_result_content(const infra::Json& value);
std::string serialize_tool_result_content(const infra::OrderedJson& value);

}  // namespace ostrel::llm
