#include "mcp/mcp_visibility/mcp_schema_index.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "infra/text/memory_tokenizer.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"

namespace ostrel::mcp {

std::string build_schema_query_text(std::string_view query) {
  std::string text;
  for (const auto& token : infra::signal_token_set(query, true)) {
    if (token.size() < 3) continue;
    if (!text.empty()) text += ' ';
    text += token;
  }
  return text;
}

float token_overlap_score(const std::set<std::string>& query_tokens, std::string_view text) {
  if (query_tokens.empty()) return 0;
  auto text_tokens = infra::signal_token_set(text, true);
  std::size_t shared = std::ranges::count_if(query_tokens, [&](const auto& t) { return text_tokens.contains(t); });
  return static_cast<float>(shared) / static_cast<float>(query_tokens.size());
}

float schema_domain_affinity_score(const std::set<std::string>& query_tokens, std::string_view server,
                                   std::string_view) {
  for (const auto& token : infra::signal_token_set(server, true))
    if (query_tokens.contains(token)) return 0.05f;
  return 0;
}

std::vector<McpSchemaServerMatch> fallback_rank_mcp_servers_by_query(const std::vector<mcp::McpServerInfo>& servers,
                                                                     const std::vector<llm::ToolDefinition>& tools,
                                                                     std::string_view query, std::size_t limit) {
  auto query_tokens = infra::signal_token_set(query, true);
  std::map<std::string, const llm::ToolDefinition*> by_name;
  for (const auto& tool : tools) by_name.emplace(tool.name, &tool);
  std::vector<McpSchemaServerMatch> ranked;
  for (const auto& server : servers) {
    std::string text = server.name;
    for (const auto& tool : server.tools) {
      auto def = by_name.find(tool.alias);
      text += ' ' + tool.name + ' ' + (def != by_name.end() ? def->second->description : tool.description);
    }
    float score = token_overlap_score(query_tokens, text) + schema_domain_affinity_score(query_tokens, server.name, text);
    if (score > 0) ranked.push_back({server.name, score, server.tools.size()});
  }
  std::ranges::sort(ranked, [](const auto& a, const auto& b) {
    return a.score != b.score ? a.score > b.score : a.server < b.server;
  });
  if (ranked.size() > limit) ranked.resize(limit);
  return ranked;
}

}  // namespace ostrel::mcp
