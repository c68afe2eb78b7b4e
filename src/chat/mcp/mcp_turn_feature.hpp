#pragma once
// MCP in the turn: which servers and MCP tools the turn shows, the alias a
// call resolves to, the discovery guard, the MCP call path for names no
// built-in handler holds, and the payload errors and enrichment of results.
#include <optional>
#include <vector>

#include "chat/turn/turn_feature.hpp"
#include "mcp/mcp_planning/mcp_discovery_guard.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"

namespace ostrel::chat {

struct McpTurnState {
  std::optional<mcp::McpServerManager> manager;  // none when it could not be built
  std::vector<mcp::McpServerInfo> servers;       // those the turn shows
  mcp::McpDiscoveryState discovery;
};

TurnFeature mcp_turn_feature();

}  // namespace ostrel::chat
