/*
 * Picks a block's treatment from the wire format, the message's role and the block's kind, a
 * stateless lookup that falls back to Dropped where no case answers.
 */
#include "llm/wire_block_treatment.hpp"

namespace ostrel::llm {

// The cast holds only while BlockKind lists its kinds in the order of ContentBlock's alternatives;
// a kind added to one must take the same place in the other.
BlockKind block_kind(const ContentBlock& block) { return static_cast<BlockKind>(block.index()); }

WireTreatment wire_treatment(WireFormat format, std::string_view role, BlockKind kind) {
  using enum WireTreatment;
  const bool assistant = role == "assistant";
  switch (format) {
    case WireFormat::OpenAiCompatible:
      switch (kind) {
        case BlockKind::Text: return JoinedText;
        case BlockKind::Thinking: return assistant ? ReasoningContent : Dropped;
        case BlockKind::ToolUse: return assistant ? ToolCallsEntry : Dropped;
        case BlockKind::ToolResult: return assistant ? Dropped : ToolMessage;
        case BlockKind::ContextPayload: return assistant ? Dropped : JoinedText;
      }
      break;
    case WireFormat::Anthropic:
      // The role is not consulted here: a ToolResult in an assistant message stays an
      // AnthropicBlock, while the other two formats drop it.
      return kind == BlockKind::Thinking ? Dropped : AnthropicBlock;
    case WireFormat::Gemini:
      switch (kind) {
        case BlockKind::Text: return TextPart;
        case BlockKind::Thinking: return Dropped;
        case BlockKind::ToolUse: return assistant ? FunctionCallPart : Dropped;
        case BlockKind::ToolResult: return assistant ? Dropped : FunctionResponsePart;
        case BlockKind::ContextPayload: return assistant ? Dropped : TextPart;
      }
      break;
  }
  return Dropped;
}

}  // namespace ostrel::llm
