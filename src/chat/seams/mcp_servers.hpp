#pragma once
// The MCP server registry under the names the chat code uses.
#include "mcp/mcp_servers/mcp_server_manager.hpp"

namespace ostrel::chat {

using mcp::McpRoleSummary;
using mcp::McpServerInfo;
using mcp::McpServerManager;
using mcp::McpToolSnapshot;
using mcp::planning_profile_of;
using mcp::summarize_mcp_roles;

}  // namespace ostrel::chat
