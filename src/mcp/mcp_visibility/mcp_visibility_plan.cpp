/*
 * Narrows the servers to the active ones that are not always visible, ranks those against the
 * request and passes the ranking, with the full server list, to the plan builder, which finds the
 * always-visible servers again for itself. The embedding ranking is tried first and the lexical
 * one stands behind it.
 */
#include "mcp/mcp_visibility/mcp_visibility_plan.hpp"

#include "mcp/mcp_visibility/mcp_schema_index.hpp"

namespace ostrel::mcp {

McpVisibilityPlan build_mcp_visibility_plan(const std::vector<mcp::McpServerInfo>& servers,
                                            const std::vector<llm::ToolDefinition>& tools,
                                            std::string_view visibility_query, const llm::LlmService& service,
                                            const std::stop_token& stop) {
  std::vector<mcp::McpServerInfo> candidates;
  for (const auto& server : servers)
    if (is_active_mcp_server(server) && !is_always_visible_mcp_server(server)) candidates.push_back(server);

  // At most 3 candidates get in here and all fit the ranked limit of 3, so no ranking is needed; a
  // higher minimum would let the builder drop servers by list order alone.
  if (candidates.size() < mcp_ranking_min_candidates) {
    std::vector<McpSchemaServerMatch> ranked;
    for (const auto& server : candidates) ranked.push_back({server.name, 1.0f, 0});
    return build_mcp_visibility_plan_from_ranked_servers(servers, ranked, std::nullopt);
  }

  auto semantic = rank_mcp_servers_for_query(service, candidates, tools, visibility_query, mcp_ranked_server_limit, stop);
  auto fallback = [&] {
    return fallback_rank_mcp_servers_by_query(candidates, tools, visibility_query, mcp_ranked_server_limit);
  };
  if (!semantic) return build_mcp_visibility_plan_from_ranked_servers(servers, fallback(), semantic.error());
  if (semantic->empty()) return build_mcp_visibility_plan_from_ranked_servers(servers, fallback(), "empty_semantic_rank");
  // Lexical matches only fill places the semantic list left open, so this counts as no fallback.
  return build_mcp_visibility_plan_from_ranked_servers(servers, fill_semantic_matches(*semantic, fallback()),
                                                       std::nullopt);
}

}  // namespace ostrel::mcp
