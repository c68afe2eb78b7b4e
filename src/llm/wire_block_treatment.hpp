#pragma once
// Which content blocks each wire format sends, drops or merges. The adapters
// give the exact layout; this one table keeps them agreeing on what goes out.
#include "llm/conversation.hpp"

namespace ostrel::llm {

enum class WireFormat { OpenAiCompatible, Anthropic, Gemini };

enum class BlockKind { Text, Thinking, ToolUse, ToolResult, ContextPayload };

enum class WireTreatment {
  Dropped,
  JoinedText,            // joined by "\n" with the message's other texts (a payload by its text form)
  ReasoningContent,      // joined without separator into "reasoning_content"
  ToolCallsEntry,        // an entry of "tool_calls", the input written as JSON text in "arguments"
  ToolMessage,           // a message of its own {"role":"tool","tool_call_id","content"}
  AnthropicBlock,        // a block of its own, "is_error" only when present
  TextPart,              // a text part (a payload by its text form)
  FunctionCallPart,      // a "functionCall" part with "name" and "args"
  FunctionResponsePart,  // a "functionResponse" part, "is_error" only when present
};

BlockKind block_kind(const ContentBlock& block);

// The treatment of a block in a message of `role`: "assistant", or anything
// else as a user message (adapters skip other roles themselves where they must).
WireTreatment wire_treatment(WireFormat format, std::string_view role, BlockKind kind);

}  // namespace ostrel::llm
