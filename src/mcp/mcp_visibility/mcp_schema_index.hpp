#pragma once
// The MCP schema index: one embedded text per MCP tool, with its schema hash,
// under the embedding model and dimension it was built with. Until the
// on-disk index arrives the index lives in memory for the life of the
// process, one per MCP folder of the user-data root; the operations keep the
// shape (and the errors) the visibility ranking relies on.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <stop_token>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_visibility/mcp_visibility_records.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::mcp {

struct McpSchemaCandidate {
  std::string server;
  std::string alias;
  std::string embedding_text;
  std::string schema_hash;
};

struct McpIndexedRow {
  std::string server;
  std::string alias;
  std::string embedding_text;
  std::vector<float> embedding;
};

struct McpSchemaIndexData;

// Holds the index for as long as it lives; one connection at a time. Keep it
// only around reads and writes of the index, never across a network call.
class McpSchemaIndexConnection {
 public:
  explicit McpSchemaIndexConnection(McpSchemaIndexData& data) : data_(&data) {}
  McpSchemaIndexConnection(McpSchemaIndexConnection&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  McpSchemaIndexConnection& operator=(McpSchemaIndexConnection&&) = delete;
  ~McpSchemaIndexConnection();
  McpSchemaIndexData& data() { return *data_; }

 private:
  McpSchemaIndexData* data_;
};

// One candidate per tool of the given servers that is among the turn's tools.
std::vector<McpSchemaCandidate> build_schema_candidates(const std::vector<mcp::McpServerInfo>& servers,
                                                        const std::vector<llm::ToolDefinition>& tools);

// Waits for the connection another request holds; a stop while waiting fails
// with "E_REQUEST_CANCELLED".
std::expected<McpSchemaIndexConnection, std::string> open_index_connection(const std::stop_token& stop = {});
std::expected<void, std::string> ensure_schema(McpSchemaIndexConnection& index);
// A different embedding model empties the index.
std::expected<void, std::string> ensure_model_compatible_or_clear(McpSchemaIndexConnection& index,
                                                                  std::string_view model);
// Drops the rows of the candidates' servers whose alias is no longer a candidate.
std::expected<void, std::string> prune_removed_tools(McpSchemaIndexConnection& index,
                                                     const std::vector<McpSchemaCandidate>& candidates);
std::expected<std::map<std::string, std::string>, std::string> load_existing_hashes(McpSchemaIndexConnection& index);
// Records the dimension of an empty index; any other length than the recorded one fails.
std::expected<void, std::string> ensure_or_set_embedding_dimensions(McpSchemaIndexConnection& index,
                                                                    std::size_t dimensions);
std::expected<void, std::string> upsert_schema_candidate(McpSchemaIndexConnection& index,
                                                         const McpSchemaCandidate& candidate,
                                                         const std::vector<float>& embedding);
// An index built with another model cannot rank this query.
std::expected<void, std::string> ensure_index_signature_compatible(McpSchemaIndexConnection& index,
                                                                   std::string_view model, std::size_t dimensions);
std::expected<std::vector<McpIndexedRow>, std::string> load_indexed_rows_for_servers(
    McpSchemaIndexConnection& index, const std::set<std::string>& servers);

// The query's signal words of three characters or more, space-separated;
// blank when it has none.
std::string build_schema_query_text(std::string_view query);

// The share of the query tokens found in the text, 0 to 1.
float token_overlap_score(const std::set<std::string>& query_tokens, std::string_view text);
// A small bonus when the query names the server.
float schema_domain_affinity_score(const std::set<std::string>& query_tokens, std::string_view server,
                                   std::string_view text);

// Lexical ranking of every query word on server names, tool names and
// descriptions: servers with a positive score, best first, equal scores by
// name, at most `limit`.
std::vector<McpSchemaServerMatch> fallback_rank_mcp_servers_by_query(const std::vector<mcp::McpServerInfo>& servers,
                                                                     const std::vector<llm::ToolDefinition>& tools,
                                                                     std::string_view query, std::size_t limit);

}  // namespace ostrel::mcp
