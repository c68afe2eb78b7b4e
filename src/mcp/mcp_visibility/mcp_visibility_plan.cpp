#include "mcp/mcp_visibility/mcp_visibility_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "mcp/mcp_visibility/mcp_schema_index.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_refresh.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"
#include "infra/text/memory_tokenizer.hpp"
#include "infra/text/semantic_match.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/embeddings.hpp"

namespace ostrel::mcp {
namespace {

template <typename T>
using Result = std::expected<T, std::string>;

#define OSTREL_TRY(expr)                                   \
  if (auto tried = (expr); !tried) return std::unexpected(tried.error())

Result<std::vector<McpSchemaServerMatch>> rank_mcp_servers_for_query(
    const std::vector<mcp::McpServerInfo>& candidates, const std::vector<llm::ToolDefinition>& tools,
    std::string_view visibility_query, std::string_view query_text, const std::vector<float>& query_vector,
    const llm::LlmService& service) {
  auto index = open_index_connection();
  if (!index) return std::unexpected(index.error());
  OSTREL_TRY(ensure_index_signature_compatible(*index, service.embedding.model, query_vector.size()));
  std::set<std::string> names;
  for (const auto& server : candidates) names.insert(server.name);
  auto rows = load_indexed_rows_for_servers(*index, names);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty())
    return fallback_rank_mcp_servers_by_query(candidates, tools, visibility_query, mcp_ranked_server_limit);

  auto query_tokens = infra::signal_token_set(query_text, true);
  std::map<std::string, McpSchemaServerMatch> best;
  for (const auto& row : *rows) {
    if (row.embedding.size() != query_vector.size())
      return std::unexpected(fmt::format(
          "MCP schema index contains embeddings that do not match the active embedding dimension {}. Rebuild MCP "
          "schema index.",
          query_vector.size()));
    float score = infra::cosine_similarity(query_vector, row.embedding).value_or(0.0f) +
                  0.08f * token_overlap_score(query_tokens, row.embedding_text) +
                  schema_domain_affinity_score(query_tokens, row.server_name, row.embedding_text);
    if (row.alias_name.find(query_text) != std::string::npos) score += 0.03f;
    auto [entry, inserted] = best.try_emplace(row.server_name, McpSchemaServerMatch{row.server_name, score, 0});
    if (!inserted) entry->second.score = std::max(entry->second.score, score);
    ++entry->second.tool_count;
  }
  std::vector<McpSchemaServerMatch> ranked;
  for (auto& [name, match] : best) ranked.push_back(match);
  std::ranges::sort(ranked, [](const auto& a, const auto& b) {
    return a.score != b.score ? a.score > b.score : a.server < b.server;
  });
  if (ranked.size() > mcp_ranked_server_limit) ranked.resize(mcp_ranked_server_limit);
  return ranked;
}

// The semantic ranking, or the error that sends the road to the fallback.
Result<std::vector<McpSchemaServerMatch>> semantic_ranking(const std::vector<mcp::McpServerInfo>& candidates,
                                                           const std::vector<llm::ToolDefinition>& tools,
                                                           std::string_view visibility_query,
                                                           const llm::LlmService& service,
                                                           const std::stop_token& stop) {
  if (auto refreshed = refresh_mcp_schema_index_for_servers(service, candidates, tools, stop); !refreshed)
    return std::unexpected(refreshed.error());
  std::string query_text = build_schema_query_text(visibility_query);
  if (infra::trim_whitespace(query_text).empty())
    return fallback_rank_mcp_servers_by_query(candidates, tools, visibility_query, mcp_ranked_server_limit);
  auto vectors = llm::embed_texts(service, mcp_schema_embedding_label, {query_text}, stop);
  if (!vectors) return std::unexpected(vectors.error());
  if (vectors->empty()) return std::unexpected(std::string("Embedding API returned no query vector for MCP schema ranking"));
  if (vectors->front().empty())
    return std::unexpected(std::string("Embedding API returned an empty query vector for MCP schema ranking"));
  return rank_mcp_servers_for_query(candidates, tools, visibility_query, query_text, vectors->front(), service);
}

#undef OSTREL_TRY

}  // namespace

McpVisibilityPlan build_mcp_visibility_plan(const std::vector<mcp::McpServerInfo>& servers,
                                            const std::vector<llm::ToolDefinition>& tools,
                                            std::string_view visibility_query, const llm::LlmService& service,
                                            const std::stop_token& stop) {
  std::vector<mcp::McpServerInfo> candidates;
  for (const auto& server : servers)
    if (is_active_mcp_server(server) && !is_always_visible_mcp_server(server)) candidates.push_back(server);

  if (candidates.size() < mcp_ranking_min_candidates) {
    std::vector<McpSchemaServerMatch> ranked;
    for (const auto& server : candidates) ranked.push_back({server.name, 0, 0});
    return build_mcp_visibility_plan_from_ranked_servers(servers, ranked, std::nullopt);
  }

  auto fallback = fallback_rank_mcp_servers_by_query(candidates, tools, visibility_query, mcp_ranked_server_limit);
  auto semantic = semantic_ranking(candidates, tools, visibility_query, service, stop);
  if (!semantic) return build_mcp_visibility_plan_from_ranked_servers(servers, fallback, semantic.error());
  if (semantic->empty()) return build_mcp_visibility_plan_from_ranked_servers(servers, fallback, "empty_semantic_rank");
  return build_mcp_visibility_plan_from_ranked_servers(servers, fill_semantic_matches(*semantic, fallback),
                                                       std::nullopt);
}

}  // namespace ostrel::mcp
