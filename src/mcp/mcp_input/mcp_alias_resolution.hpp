#pragma once
// What a model-facing MCP tool name stands for in this request: the turn's
// resolution snapshot when it was taken for this request, else the server list.
#include <optional>
#include <string_view>

#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::mcp {

// Nothing when the name is not a callable MCP tool for this request. Never fails.
std::optional<runtime::ResolvedMcpToolCall> resolve_mcp_tool_call_for_request(const mcp::McpServerManager& servers,
                                                                              const runtime::ToolSessionState& session,
                                                                              std::string_view request_id,
                                                                              std::string_view alias);

}  // namespace ostrel::mcp
