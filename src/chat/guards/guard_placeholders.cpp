// Placeholder bodies: no call is refused until the guards land.
#include "chat/guards/mcp_discovery_guard.hpp"
#include "chat/guards/tool_loop_guard.hpp"

namespace ostrel::chat {

// The key is the tool name alone, so arguments make no difference: a files call on a.txt and one
// on b.txt both get "files".
std::string loop_guard_key_for_tool(const llm::ToolUseRequest& call) { return call.name; }
// Reads neither the failures nor the call, and returns the empty optional.
std::optional<infra::Json> tool_loop_guard_block_result(const ToolLoopFailures&, const llm::ToolUseRequest&) {
  return std::nullopt;
}
// Leaves the failures as they were, whatever the result.
void tool_loop_guard_record_result(ToolLoopFailures&, const llm::ToolUseRequest&, const infra::Json&, bool,
                                   const ErrorTextOfResult&) {}
std::optional<infra::Json> mcp_discovery_guard_block_result(const McpDiscoveryState&, const llm::ToolUseRequest&,
                                                            const runtime::ResolvedMcpToolCall&) {
  return std::nullopt;
}
// Leaves the discovery state unchanged in the same way.
void mcp_discovery_guard_record_result(McpDiscoveryState&, const llm::ToolUseRequest&, const infra::Json&, bool,
                                       const runtime::ResolvedMcpToolCall&) {}
// The text is empty for every state.
std::string mcp_discovery_guard_hint(const McpDiscoveryState&) { return {}; }

}  // namespace ostrel::chat
