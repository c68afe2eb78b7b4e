#include "mcp/mcp_visibility/mcp_visibility_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "mcp/mcp_visibility/mcp_schema_index.hpp"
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

// The index is held only to read what changed and to store each embedded
// batch; the embedding requests run without it, so other turns are not held
// up and a turn waiting for the index can still be stopped.
Result<void> refresh_mcp_schema_index_for_servers(const std::vector<mcp::McpServerInfo>& candidates,
                                                  const std::vector<llm::ToolDefinition>& tools,
                                                  const llm::LlmService& service, const std::stop_token& stop) {
  auto schema_candidates = build_schema_candidates(candidates, tools);
  std::vector<const McpSchemaCandidate*> changed;
  {
    auto index = open_index_connection(stop);
    if (!index) return std::unexpected(index.error());
    OSTREL_TRY(ensure_schema(*index));
    OSTREL_TRY(ensure_model_compatible_or_clear(*index, service.embedding.model));
    OSTREL_TRY(prune_removed_tools(*index, schema_candidates));
    if (schema_candidates.empty()) return {};
    auto hashes = load_existing_hashes(*index);
    if (!hashes) return std::unexpected(hashes.error());
    for (const auto& candidate : schema_candidates) {
      auto stored = hashes->find(candidate.alias);
      if (stored == hashes->end() || stored->second != candidate.schema_hash) changed.push_back(&candidate);
    }
  }
  for (std::size_t start = 0; start < changed.size(); start += mcp_schema_embedding_batch) {
    std::size_t end = std::min(changed.size(), start + mcp_schema_embedding_batch);
    std::vector<std::string> texts;
    for (std::size_t i = start; i < end; ++i) texts.push_back(changed[i]->embedding_text);
    auto vectors = llm::embed_texts(service, mcp_schema_embedding_label, texts, stop);
    if (!vectors) return std::unexpected(vectors.error());
    if (vectors->size() != texts.size())
      return std::unexpected(
          fmt::format("Embedding API returned {} vectors for {} MCP schema texts", vectors->size(), texts.size()));
    auto index = open_index_connection(stop);
    if (!index) return std::unexpected(index.error());
    // Another turn may have switched the model while this batch was embedded.
    OSTREL_TRY(ensure_model_compatible_or_clear(*index, service.embedding.model));
    for (std::size_t i = start; i < end; ++i) {
      const auto& vector = (*vectors)[i - start];
      if (vector.empty()) return std::unexpected(std::string("Embedding API returned an empty vector for MCP schema indexing"));
      OSTREL_TRY(ensure_or_set_embedding_dimensions(*index, vector.size()));
      OSTREL_TRY(upsert_schema_candidate(*index, *changed[i], vector));
    }
  }
  return {};
}

Result<std::vector<McpSchemaServerMatch>> rank_mcp_servers_for_query(
    const std::vector<mcp::McpServerInfo>& candidates, const std::vector<llm::ToolDefinition>& tools,
    std::string_view visibility_query, std::string_view query_text, const std::vector<float>& query_vector,
    const llm::LlmService& service, const std::stop_token& stop) {
  auto index = open_index_connection(stop);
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
                  schema_domain_affinity_score(query_tokens, row.server, row.embedding_text);
    if (row.alias.find(query_text) != std::string::npos) score += 0.03f;
    auto [entry, inserted] = best.try_emplace(row.server, McpSchemaServerMatch{row.server, score, 0});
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
  OSTREL_TRY(refresh_mcp_schema_index_for_servers(candidates, tools, service, stop));
  std::string query_text = build_schema_query_text(visibility_query);
  if (infra::trim_whitespace(query_text).empty())
    return fallback_rank_mcp_servers_by_query(candidates, tools, visibility_query, mcp_ranked_server_limit);
  auto vectors = llm::embed_texts(service, mcp_schema_embedding_label, {query_text}, stop);
  if (!vectors) return std::unexpected(vectors.error());
  if (vectors->empty()) return std::unexpected(std::string("Embedding API returned no query vector for MCP schema ranking"));
  if (vectors->front().empty())
    return std::unexpected(std::string("Embedding API returned an empty query vector for MCP schema ranking"));
  return rank_mcp_servers_for_query(candidates, tools, visibility_query, query_text, vectors->front(), service, stop);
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
