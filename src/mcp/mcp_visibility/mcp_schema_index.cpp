#include "mcp/mcp_visibility/mcp_schema_index.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <fmt/format.h>

#include "infra/text/memory_tokenizer.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::mcp {

struct McpSchemaIndexData {
  std::mutex mutex;
  std::condition_variable_any released;
  bool connected = false;
  std::optional<std::string> model;
  std::optional<std::size_t> dimensions;
  std::map<std::string, std::pair<McpSchemaCandidate, std::vector<float>>> rows;  // by alias
};

namespace {

std::string tool_text(const mcp::McpServerInfo& server, const mcp::McpToolSnapshot& tool, const llm::ToolDefinition* def) {
  std::string text = fmt::format("server: {}\ntool: {}\nname: {}\ndescription: {}", server.name, tool.alias,
                                 tool.name, def ? def->description : tool.description);
  if (def) text += "\nschema: " + infra::json_dump(def->input_schema);
  return text;
}

}  // namespace

std::vector<McpSchemaCandidate> build_schema_candidates(const std::vector<mcp::McpServerInfo>& servers,
                                                        const std::vector<llm::ToolDefinition>& tools) {
  std::map<std::string, const llm::ToolDefinition*> by_name;
  for (const auto& tool : tools) by_name.emplace(tool.name, &tool);
  std::vector<McpSchemaCandidate> candidates;
  for (const auto& server : servers) {
    for (const auto& tool : server.tools) {
      auto def = by_name.find(tool.alias);
      if (def == by_name.end()) continue;
      std::string text = tool_text(server, tool, def->second);
      candidates.push_back({server.name, tool.alias, text, infra::hash_identifier(text)});
    }
  }
  return candidates;
}

std::expected<McpSchemaIndexConnection, std::string> open_index_connection(const std::stop_token& stop) {
  auto dir = infra::mcp_dir();
  if (!dir) return std::unexpected("MCP schema index unavailable: " + dir.error());
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<McpSchemaIndexData>> registry;
  McpSchemaIndexData* data = nullptr;
  {
    std::lock_guard guard(registry_mutex);
    auto& slot = registry[(*dir / "schema_index").string()];
    if (!slot) slot = std::make_unique<McpSchemaIndexData>();
    data = slot.get();
  }
  std::unique_lock lock(data->mutex);
  if (!data->released.wait(lock, stop, [&] { return !data->connected; }))
    return std::unexpected(std::string(llm::request_cancelled_error));
  data->connected = true;
  return McpSchemaIndexConnection(*data);
}

McpSchemaIndexConnection::~McpSchemaIndexConnection() {
  if (!data_) return;
  {
    std::lock_guard guard(data_->mutex);
    data_->connected = false;
  }
  data_->released.notify_all();
}

std::expected<void, std::string> ensure_schema(McpSchemaIndexConnection&) { return {}; }

std::expected<void, std::string> ensure_model_compatible_or_clear(McpSchemaIndexConnection& index,
                                                                  std::string_view model) {
  auto& data = index.data();
  if (data.model != model) {
    data.rows.clear();
    data.dimensions.reset();
    data.model = std::string(model);
  }
  return {};
}

std::expected<void, std::string> prune_removed_tools(McpSchemaIndexConnection& index,
                                                     const std::vector<McpSchemaCandidate>& candidates) {
  std::set<std::string> servers, aliases;
  for (const auto& candidate : candidates) {
    servers.insert(candidate.server);
    aliases.insert(candidate.alias);
  }
  std::erase_if(index.data().rows, [&](const auto& row) {
    return servers.contains(row.second.first.server) && !aliases.contains(row.first);
  });
  return {};
}

std::expected<std::map<std::string, std::string>, std::string> load_existing_hashes(McpSchemaIndexConnection& index) {
  std::map<std::string, std::string> hashes;
  for (const auto& [alias, row] : index.data().rows) hashes.emplace(alias, row.first.schema_hash);
  return hashes;
}

std::expected<void, std::string> ensure_or_set_embedding_dimensions(McpSchemaIndexConnection& index,
                                                                    std::size_t dimensions) {
  auto& data = index.data();
  if (!data.dimensions) data.dimensions = dimensions;
  if (*data.dimensions != dimensions)
    return std::unexpected(fmt::format(
        "MCP schema index embedding dimension mismatch: index has {}, embedding has {}. Rebuild MCP schema index.",
        *data.dimensions, dimensions));
  return {};
}

std::expected<void, std::string> upsert_schema_candidate(McpSchemaIndexConnection& index,
                                                         const McpSchemaCandidate& candidate,
                                                         const std::vector<float>& embedding) {
  index.data().rows[candidate.alias] = {candidate, embedding};
  return {};
}

std::expected<void, std::string> ensure_index_signature_compatible(McpSchemaIndexConnection& index,
                                                                   std::string_view model, std::size_t) {
  auto& data = index.data();
  if (data.model && *data.model != model)
    return std::unexpected(fmt::format("MCP schema index was built with embedding model {}, not {}. Rebuild MCP schema index.",
                                       *data.model, model));
  return {};
}

std::expected<std::vector<McpIndexedRow>, std::string> load_indexed_rows_for_servers(
    McpSchemaIndexConnection& index, const std::set<std::string>& servers) {
  std::vector<McpIndexedRow> rows;
  for (const auto& [alias, row] : index.data().rows)
    if (servers.contains(row.first.server))
      rows.push_back({row.first.server, alias, row.first.embedding_text, row.second});
  return rows;
}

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
