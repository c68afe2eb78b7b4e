#include "mcp/mcp_input/mcp_alias_resolution.hpp"

#include <string>

namespace ostrel::mcp {

std::optional<runtime::ResolvedMcpToolCall> resolve_mcp_tool_call_for_request(const mcp::McpServerManager& servers,
                                                                              const runtime::ToolSessionState& session,
                                                                              std::string_view request_id,
                                                                              std::string_view alias) {
  // While the snapshot belongs to this request it alone decides: a tool hidden
  // from the model, or a server enabled after the turn began, is not callable.
  if (session.resolved_mcp_tool_calls_request_id == request_id) {
    const runtime::ResolvedMcpToolCall* found = session.resolved_mcp_tool_calls.find(alias);
    if (!found) return std::nullopt;
    return *found;
  }
  return servers.resolve_tool_alias(alias);
}

}  // namespace ostrel::mcp
