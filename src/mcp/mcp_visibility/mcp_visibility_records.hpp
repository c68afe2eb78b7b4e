#pragma once
// Which MCP servers and tools a turn shows the model: the role summary that
// marks a broker server, the merge of semantic and lexical rankings, and the
// plan built from a ranked list.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mcp/mcp_servers/mcp_server_manager.hpp"

namespace ostrel::mcp {

// Servers the ranking may add to the always-visible ones in one turn.
inline constexpr std::size_t mcp_ranked_server_limit = 3;

struct McpSchemaServerMatch {
  std::string server;
  float score = 0;
  std::size_t tool_count = 0;  // indexed tools that were scored

  bool operator==(const McpSchemaServerMatch&) const = default;
};

struct McpVisibilityPlan {
  std::optional<std::string> fallback_reason;
  std::set<std::string> visible_servers;
  std::set<std::string> visible_tool_aliases;
  std::size_t active_server_count = 0;
  std::size_t always_visible_server_count = 0;
  std::size_t semantic_candidate_count = 0;
  std::size_t semantic_visible_server_count = 0;
  std::size_t visible_server_count = 0;
  std::size_t visible_tool_count = 0;
};

// Enabled, without a last error, and with at least one tool.
bool is_active_mcp_server(const mcp::McpServerInfo& server);
// An active server shipped built in, or a broker.
bool is_always_visible_mcp_server(const mcp::McpServerInfo& server);

// The semantic list as it is, then fallback entries for servers it does not
// name, cut to the first 3.
std::vector<McpSchemaServerMatch> fill_semantic_matches(const std::vector<McpSchemaServerMatch>& semantic,
                                                        const std::vector<McpSchemaServerMatch>& fallback);

// Visible: the always-visible servers and the first 3 ranked servers open to
// ranking, with all their tools.
McpVisibilityPlan build_mcp_visibility_plan_from_ranked_servers(const std::vector<mcp::McpServerInfo>& servers,
                                                                const std::vector<McpSchemaServerMatch>& ranked,
                                                                std::optional<std::string> fallback_reason);

}  // namespace ostrel::mcp
