#pragma once
// The MCP schema index on disk: `<user-data>/mcp/.state/schema_index.sqlite3`
// with one row per indexed tool (names, role, content hash, embedded text and
// its vector) in `schema_tools`, the same texts in the full-text table
// `schema_tools_fts`, and the embedding model and vector length of every
// stored row under "embedding_model" and "embedding_dimensions" in `meta`.
// Every connection is its caller's own; SQLite's locks (5 s busy wait) keep
// statements and tool writes whole when several refreshes run at once.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/sqlite/sqlite_database.hpp"
#include "mcp/mcp_visibility/mcp_schema_candidates.hpp"

namespace ostrel::mcp {

inline constexpr std::string_view mcp_schema_index_file_name = "schema_index.sqlite3";

struct McpSchemaIndexConnection {
  infra::SqliteDatabase db;
  // The writing statements, each prepared at its first use and run again by
  // the connection's later writes (a refresh writes every changed tool).
  std::map<std::string, infra::SqliteStatement, std::less<>> statements = {};
};

struct IndexedToolRow {
  std::string server_name;
  std::string alias_name;
  std::string embedding_text;
  std::vector<float> embedding;  // empty when the stored blob cannot be decoded
};

template <typename T>
using McpIndexResult = std::expected<T, std::string>;

// Creates the file (and its folders) when missing, not the tables. The index
// of the given MCP folder, else of the current user-data root's.
McpIndexResult<McpSchemaIndexConnection> open_index_connection(
    const std::optional<std::filesystem::path>& mcp_folder = std::nullopt);
McpIndexResult<void> ensure_schema(McpSchemaIndexConnection& index);

McpIndexResult<std::optional<std::string>> get_meta_value(McpSchemaIndexConnection& index, std::string_view key);
McpIndexResult<void> set_meta_value(McpSchemaIndexConnection& index, std::string_view key, std::string_view value);

// Records the model; rows made by another (or an unrecorded) model are
// removed with both metadata keys first.
McpIndexResult<void> ensure_model_compatible_or_clear(McpSchemaIndexConnection& index, std::string_view model);
// Checks a vector about to be stored against the recorded length, recording it.
McpIndexResult<void> ensure_or_set_embedding_dimensions(McpSchemaIndexConnection& index, std::size_t dimensions);
McpIndexResult<std::uint64_t> parse_embedding_dimensions(std::string_view text);
// Read-only: the index must hold vectors of this model and length.
McpIndexResult<void> ensure_index_signature_compatible(McpSchemaIndexConnection& index, std::string_view model,
                                                       std::size_t dimensions);

McpIndexResult<std::map<std::string, std::string>> load_existing_hashes(McpSchemaIndexConnection& index);
// Removes every stored tool that is not a candidate; the count removed.
McpIndexResult<std::size_t> prune_removed_tools(McpSchemaIndexConnection& index,
                                                const std::vector<McpSchemaCandidate>& candidates);
// Writes one tool into both tables in one transaction: all or nothing.
McpIndexResult<void> upsert_schema_candidate(McpSchemaIndexConnection& index, const McpSchemaCandidate& candidate,
                                             const std::vector<float>& embedding);

// One stored row as the statement holds it: the views end with the visit.
struct IndexedToolRowView {
  std::string_view server_name;
  std::string_view alias_name;
  std::string_view embedding_text;
  std::string_view embedding_blob;
};

// The rows of the named servers, in the order the table gives them.
McpIndexResult<std::vector<IndexedToolRow>> load_indexed_rows_for_servers(McpSchemaIndexConnection& index,
                                                                          const std::set<std::string>& servers);
// The same rows without copying them; an error `visit` returns ends the read with it.
McpIndexResult<void> visit_indexed_rows_for_servers(
    McpSchemaIndexConnection& index, const std::set<std::string, std::less<>>& servers,
    const std::function<McpIndexResult<void>(const IndexedToolRowView&)>& visit);

}  // namespace ostrel::mcp
