/*
 * Sorts servers into active and always visible, joins two rankings and turns a ranked list into
 * the sets and counts of a plan. Visibility is keyed by server name, so entries sharing a name
 * count as one visible server.
 */
#include "mcp/mcp_visibility/mcp_visibility_records.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {

bool is_active_mcp_server(const mcp::McpServerInfo& server) {
  return server.enabled && !server.last_error && !server.tools.empty();
}

bool is_always_visible_mcp_server(const mcp::McpServerInfo& server) {
  if (!is_active_mcp_server(server)) return false;
  // The registry reports a built-in server as pinned (its source reads "official").
  if (server.pinned || infra::ascii_lowercase(infra::trim_whitespace(server.source)) == "built_in") return true;
  return mcp::summarize_mcp_roles(server.tools).broker_like;
}

// The scores of the two lists are not compared: semantic order stands and lexical entries follow.
// With semantic a, b and fallback b, c, d, the b is already seen, c takes the third place and the
// loop stops at d.
std::vector<McpSchemaServerMatch> fill_semantic_matches(const std::vector<McpSchemaServerMatch>& semantic,
                                                        const std::vector<McpSchemaServerMatch>& fallback) {
  std::vector<McpSchemaServerMatch> merged = semantic;
  std::set<std::string> seen;
  for (const auto& match : semantic) seen.insert(match.server);
  for (const auto& match : fallback) {
    if (merged.size() >= mcp_ranked_server_limit) break;
    if (seen.insert(match.server).second) merged.push_back(match);
  }
  // Needed when the semantic list alone is longer than 3, as the loop then adds nothing.
  if (merged.size() > mcp_ranked_server_limit) merged.resize(mcp_ranked_server_limit);
  return merged;
}

McpVisibilityPlan build_mcp_visibility_plan_from_ranked_servers(const std::vector<mcp::McpServerInfo>& servers,
                                                                const std::vector<McpSchemaServerMatch>& ranked,
                                                                std::optional<std::string> fallback_reason) {
  McpVisibilityPlan plan{.fallback_reason = std::move(fallback_reason)};
  std::set<std::string> candidate_names;
  for (const auto& server : servers) {
    if (!is_active_mcp_server(server)) continue;
    ++plan.active_server_count;
    if (is_always_visible_mcp_server(server)) plan.visible_servers.insert(server.name);
  }
  // Counted before ranked servers join the same set.
  plan.always_visible_server_count = plan.visible_servers.size();
  // A second pass, because a name can become always visible through an entry later in the list.
  for (const auto& server : servers)
    if (is_active_mcp_server(server) && !plan.visible_servers.contains(server.name))
      candidate_names.insert(server.name);
  plan.semantic_candidate_count = candidate_names.size();

  // Always-visible, unusable and unknown names in the ranking take no place.
  for (const auto& match : ranked) {
    if (plan.semantic_visible_server_count >= mcp_ranked_server_limit) break;
    // A name ranked twice uses one place, since its second insert reports nothing new.
    if (candidate_names.contains(match.server) && plan.visible_servers.insert(match.server).second)
      ++plan.semantic_visible_server_count;
  }

  // Aliases form a set, so one shared by two servers counts once in the tool count.
  for (const auto& server : servers)
    if (is_active_mcp_server(server) && plan.visible_servers.contains(server.name))
      for (const auto& tool : server.tools) plan.visible_tool_aliases.insert(tool.alias);
  plan.visible_server_count = plan.visible_servers.size();
  plan.visible_tool_count = plan.visible_tool_aliases.size();
  return plan;
}

}  // namespace ostrel::mcp
