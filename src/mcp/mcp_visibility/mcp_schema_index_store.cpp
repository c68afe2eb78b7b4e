/*
 * Stores one row per tool in an SQLite file, with its texts, content hash and embedding, next to a
 * full-text copy and a small key-value table naming the model and vector length the rows were
 * built with. Writers open the connection, create the tables, settle the model, prune, and then
 * check the length before each upsert. Readers compare the same two values without changing them
 * and scan the rows of chosen servers. Failures travel back as text in the result, and writing
 * statements are kept prepared on the connection for reuse.
 */
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <type_traits>
#include <variant>

#include "infra/clock.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/semantic_match.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

// This key and the next form the signature of the index: vectors are comparable only when both
// model and length agree.
constexpr std::string_view model_key = "embedding_model";
constexpr std::string_view dimensions_key = "embedding_dimensions";

// Every statement has IF NOT EXISTS, so running it on a filled index changes nothing. No trigger
// ties the full-text table to schema_tools: code that writes or deletes a row in one must do the
// same in the other.
constexpr const char* schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS schema_tools (
  alias_name TEXT PRIMARY KEY,
  server_name TEXT NOT NULL,
  original_name TEXT NOT NULL,
  description TEXT NOT NULL,
  role TEXT NOT NULL,
  schema_hash TEXT NOT NULL,
  embedding_text TEXT NOT NULL,
  embedding BLOB NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS schema_tools_fts
USING fts5(alias_name, server_name, original_name, description, embedding_text);
)sql";

// The placeholders follow the order of the parameter list in write_tool, so a new column must be
// added in both. On a known alias each other column is overwritten with the proposed row, which
// SQLite calls `excluded`.
constexpr std::string_view upsert_sql =
    "INSERT INTO schema_tools(alias_name, server_name, original_name, description, role, schema_hash, "
    "embedding_text, embedding, updated_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "ON CONFLICT(alias_name) DO UPDATE SET server_name=excluded.server_name, original_name=excluded.original_name, "
    "description=excluded.description, role=excluded.role, schema_hash=excluded.schema_hash, "
    "embedding_text=excluded.embedding_text, embedding=excluded.embedding, updated_at=excluded.updated_at";

// The connection's statement for this text, prepared at its first use (and
// again after a failed preparation).
infra::SqliteStatement& statement_for(McpSchemaIndexConnection& index, std::string_view sql) {
  auto found = index.statements.find(sql);
  if (found != index.statements.end() && found->second.ok()) return found->second;
  if (found != index.statements.end()) index.statements.erase(found);
  // A statement that failed to prepare is stored too, so the caller has to check ok() before
  // binding; the next call for this text replaces it.
  return index.statements.emplace(std::string(sql), index.db.prepare(sql)).first->second;
}

// Sets bytes apart from text: both are string views, and the variant could not tell which bind
// call to use without this wrapper.
struct Blob {
  std::string_view bytes;
};
using Parameter = std::variant<std::string_view, Blob>;

// Runs one writing statement with text and blob parameters to its end and
// rewinds it, so it holds no lock once it returns.
McpIndexResult<void> run(McpSchemaIndexConnection& index, std::string_view sql,
                         std::initializer_list<Parameter> parameters) {
  auto& statement = statement_for(index, sql);
  if (!statement.ok()) return std::unexpected(statement.error());
  // SQLite numbers parameters from 1. After a failed bind the short-circuit skips the remaining
  // ones, and the statement is not stepped.
  int position = 1;
  bool bound = true;
  for (const auto& parameter : parameters) {
    const int at = position++;
    bound = bound && std::visit(
                         [&](const auto& value) {
                           if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Blob>)
                             return statement.bind_blob(at, value.bytes);
                           else
                             return statement.bind(at, value);
                         },
                         parameter);
  }
  McpIndexResult<void> outcome;
  // Anything but SQLITE_DONE counts as failure, so a statement that yields rows does not belong
  // here. The error is taken before the reset, which runs on success and failure alike.
  if (!bound || statement.step() != SQLITE_DONE) outcome = std::unexpected(statement.error());
  statement.reset();
  return outcome;
}

// The statement ends before the caller writes: a connection still reading
// cannot take the write lock while another connection waits to commit, and
// SQLite then fails at once instead of waiting.
McpIndexResult<std::int64_t> count_rows(infra::SqliteDatabase& db) {
  auto count = db.prepare("SELECT COUNT(*) FROM schema_tools");
  if (!count.ok() || count.step() != SQLITE_ROW) return std::unexpected(count.error());
  return count.column_int64(0);
}

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

// Tool rows go first and the signature last. If this stops in between, the old model name is still
// recorded, so the next model check sees the mismatch again. Removing the length lets the first
// vector of the new model set its own.
McpIndexResult<void> clear_index(McpSchemaIndexConnection& index) {
  if (auto done = run(index, "DELETE FROM schema_tools", {}); !done) return done;
  if (auto done = run(index, "DELETE FROM schema_tools_fts", {}); !done) return done;
  return run(index, "DELETE FROM meta WHERE key IN (?1, ?2)", {model_key, dimensions_key});
}

// Several statements that belong together: the caller must hold a transaction, or a failure
// between them would leave the two tables disagreeing.
McpIndexResult<void> write_tool(McpSchemaIndexConnection& index, const McpSchemaCandidate& c,
                                const std::vector<float>& embedding) {
  // The timestamp and the blob are named locals because the parameters are mere views and must
  // stay alive until the statement has run.
  const auto updated_at = infra::format_rfc3339(std::chrono::system_clock::now());
  const auto blob = infra::encode_vector_blob(embedding);
  if (auto done = run(index, upsert_sql,
                      {c.alias_name, c.server_name, c.original_name, c.description, c.role, c.schema_hash,
                       c.embedding_text, Blob{blob}, updated_at});
      !done)
    return done;
  // The full-text table has no unique alias, so inserting without this delete would add a second
  // entry at each update of a tool.
  if (auto done = run(index, "DELETE FROM schema_tools_fts WHERE alias_name = ?1", {c.alias_name}); !done) return done;
  return run(index,
             "INSERT INTO schema_tools_fts(alias_name, server_name, original_name, description, embedding_text)\n"
             "VALUES(?1, ?2, ?3, ?4, ?5)",
             {c.alias_name, c.server_name, c.original_name, c.description, c.embedding_text});
}

}  // namespace

// Without a folder the user-data one is used. The `.state` directory is created first, since
// SQLite creates a missing database file but not its parent folders.
McpIndexResult<McpSchemaIndexConnection> open_index_connection(const std::optional<std::filesystem::path>& mcp_folder) {
  auto mcp = mcp_folder ? infra::PathResult(*mcp_folder) : infra::mcp_dir();
  if (!mcp) return std::unexpected(mcp.error());
  auto path = *mcp / ".state" / mcp_schema_index_file_name;
  if (auto made = infra::ensure_dir(path.parent_path()); !made) return std::unexpected(made.error());
  auto db = infra::SqliteDatabase::open(path);
  if (!db) return std::unexpected(db.error());
  // A lock held by another connection is waited for up to 5 seconds before the statement fails as
  // busy.
  db->set_busy_timeout(std::chrono::milliseconds(5000));
  return McpSchemaIndexConnection{std::move(*db)};
}

// Has to run before the other functions on a new file, as their statements cannot be prepared
// while the tables are missing.
McpIndexResult<void> ensure_schema(McpSchemaIndexConnection& index) { return index.db.exec(schema_sql); }

// Three outcomes are kept apart: an error, no such key (an empty optional) and a stored value,
// which may be an empty string. The statement is local, so its read has ended before a caller goes
// on to write.
McpIndexResult<std::optional<std::string>> get_meta_value(McpSchemaIndexConnection& index, std::string_view key) {
  auto statement = index.db.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!statement.ok() || !statement.bind(1, key)) return std::unexpected(statement.error());
  int rc = statement.step();
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return std::unexpected(statement.error());
  auto value = statement.column_text(0);
  return std::optional<std::string>(std::string(value.value_or("")));
}

McpIndexResult<void> set_meta_value(McpSchemaIndexConnection& index, std::string_view key, std::string_view value) {
  return run(index, "INSERT INTO meta(key, value) VALUES(?1, ?2)\nON CONFLICT(key) DO UPDATE SET value=excluded.value",
             {key, value});
}

// Makes the index fit for writing vectors of this model. With rows built by "a" and current model
// "b", everything is deleted and "b" recorded; with "a" again, the rows stay. Rows without a
// recorded model are treated like rows of another one and cleared.
McpIndexResult<void> ensure_model_compatible_or_clear(McpSchemaIndexConnection& index, std::string_view model) {
  const std::string current = trimmed(model);
  auto rows = count_rows(index.db);
  if (!rows) return std::unexpected(rows.error());
  const bool empty = *rows == 0;
  auto stored = get_meta_value(index, model_key);
  if (!stored) return std::unexpected(stored.error());
  // A missing or blank stored name never matches, not even a blank current one, because nothing
  // then proves which model made the rows.
  const bool same_model = *stored && !trimmed(**stored).empty() && trimmed(**stored) == current;
  if (empty) {
    // Vectors of another model may have another length: with no row left, the
    // recorded length of the old model must not refuse the new one.
    if (*stored && !same_model)
      if (auto done = run(index, "DELETE FROM meta WHERE key = ?1", {dimensions_key}); !done) return done;
    return set_meta_value(index, model_key, current);
  }
  if (!same_model)
    if (auto cleared = clear_index(index); !cleared) return cleared;
  return set_meta_value(index, model_key, current);
}

// Accepts surrounding whitespace and one leading plus: " +1536 " gives 1536. Empty text, "0",
// "-3", "12a" and numbers beyond 64 bits are errors, so a caller never gets a length of zero.
McpIndexResult<std::uint64_t> parse_embedding_dimensions(std::string_view text) {
  const std::string_view value = infra::trim_whitespace(text);
  std::string_view digits = value;
  // from_chars does not accept a plus sign, so it is removed first; a second one fails the digit
  // check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t parsed = 0;
  bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (!all_digits || ec != std::errc() || end != digits.data() + digits.size() || parsed == 0)
    return std::unexpected(fmt::format("Invalid MCP schema embedding dimension metadata: {}", value));
  return parsed;
}

// The first vector fixes the length for the whole index. With 1536 recorded, a vector of 768 is
// refused here, before its row is written. A recorded length that cannot be parsed is an error as
// well and is not overwritten.
McpIndexResult<void> ensure_or_set_embedding_dimensions(McpSchemaIndexConnection& index, std::size_t dimensions) {
  if (dimensions == 0) return std::unexpected(std::string("Embedding service returned an empty MCP schema vector"));
  auto stored = get_meta_value(index, dimensions_key);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) {
    auto recorded = parse_embedding_dimensions(**stored);
    if (!recorded) return std::unexpected(recorded.error());
    if (*recorded != dimensions)
      return std::unexpected(fmt::format(
          "MCP schema index was built with embedding dimension {} but current schema vector has dimension {}. "
          "Rebuild MCP schema index.",
          *recorded, dimensions));
  }
  return set_meta_value(index, dimensions_key, std::to_string(dimensions));
}

// The reader's counterpart to the two checks above: it only reads, and reports a mismatch where
// ensure_model_compatible_or_clear would delete rows. The model is compared first, so when both
// differ the message names the models.
McpIndexResult<void> ensure_index_signature_compatible(McpSchemaIndexConnection& index, std::string_view model,
                                                       std::size_t dimensions) {
  auto stored_model = get_meta_value(index, model_key);
  if (!stored_model) return std::unexpected(stored_model.error());
  if (!*stored_model || trimmed(**stored_model).empty())
    return std::unexpected(std::string("MCP schema index is missing embedding model metadata"));
  if (trimmed(**stored_model) != trimmed(model))
    return std::unexpected(fmt::format("MCP schema index was built with embedding model `{}` but current model is `{}`",
                                       trimmed(**stored_model), trimmed(model)));
  auto stored_dimensions = get_meta_value(index, dimensions_key);
  if (!stored_dimensions) return std::unexpected(stored_dimensions.error());
  if (!*stored_dimensions) return std::unexpected(std::string("MCP schema index is missing embedding dimension metadata"));
  auto recorded = parse_embedding_dimensions(**stored_dimensions);
  if (!recorded) return std::unexpected(recorded.error());
  if (*recorded != dimensions)
    return std::unexpected(fmt::format(
        "MCP schema index was built with embedding dimension {} but current query vector has dimension {}", *recorded,
        dimensions));
  return {};
}

// Maps each stored alias to its content hash. Pruning uses the keys, while the refresh compares
// the hashes to find tools that need a new vector.
McpIndexResult<std::map<std::string, std::string>> load_existing_hashes(McpSchemaIndexConnection& index) {
  auto statement = index.db.prepare("SELECT alias_name, schema_hash FROM schema_tools");
  if (!statement.ok()) return std::unexpected(statement.error());
  std::map<std::string, std::string> hashes;
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW)
    hashes.insert_or_assign(std::string(statement.column_text(0).value_or("")),
                            std::string(statement.column_text(1).value_or("")));
  // The loop also ends on a read error. The partial map is then dropped, since tools missing from
  // it would look new or escape pruning.
  if (rc != SQLITE_DONE) return std::unexpected(statement.error());
  return hashes;
}

// With a, b and c stored and candidates a and c, b is deleted and 1 returned. An empty candidate
// list deletes every row. Each deletion stands by itself, so those made before a failure remain
// although no count is returned.
McpIndexResult<std::size_t> prune_removed_tools(McpSchemaIndexConnection& index,
                                                const std::vector<McpSchemaCandidate>& candidates) {
  // Views into the candidates' alias names, valid because the vector outlives this call unchanged.
  std::set<std::string_view> kept;
  for (const auto& candidate : candidates) kept.insert(candidate.alias_name);
  // The aliases are read completely before the first delete, so no read statement is open on this
  // connection while it writes.
  auto stored = load_existing_hashes(index);
  if (!stored) return std::unexpected(stored.error());
  std::size_t pruned = 0;
  for (const auto& [alias, hash] : *stored) {
    if (kept.contains(alias)) continue;
    if (auto done = run(index, "DELETE FROM schema_tools WHERE alias_name = ?1", {alias}); !done)
      return std::unexpected(done.error());
    if (auto done = run(index, "DELETE FROM schema_tools_fts WHERE alias_name = ?1", {alias}); !done)
      return std::unexpected(done.error());
    ++pruned;
  }
  return pruned;
}

// Writes the row and its full-text entry in one transaction, so both appear or neither does. Must
// not be called inside another transaction, because SQLite refuses a nested BEGIN.
McpIndexResult<void> upsert_schema_candidate(McpSchemaIndexConnection& index, const McpSchemaCandidate& candidate,
                                             const std::vector<float>& embedding) {
  // DEFERRED takes no lock yet; the upsert, as the first write, asks for the write lock.
  if (auto begun = run(index, "BEGIN DEFERRED", {}); !begun) return begun;
  auto written = write_tool(index, candidate, embedding);
  if (written) {
    written = run(index, "COMMIT", {});
    // A failed commit can leave the transaction open, as when the database is busy, or already
    // ended. If it has ended there is nothing to undo; otherwise the rollback below closes it, so
    // that the next BEGIN works.
    if (!written && !index.db.in_transaction()) return written;
  }
  // SQLite rolls back by itself on some errors, and a ROLLBACK without a transaction would fail,
  // hence the check. Its result is dropped so the caller sees the error that caused it.
  if (!written && index.db.in_transaction()) (void)index.db.exec("ROLLBACK");
  return written;
}

// Streams the rows without copying them. The views handed to `visit` point into SQLite's own
// buffers and are invalid after the next step, so a visitor must copy what it keeps. The scan is
// still open during the visit.
McpIndexResult<void> visit_indexed_rows_for_servers(
    McpSchemaIndexConnection& index, const std::set<std::string, std::less<>>& servers,
    const std::function<McpIndexResult<void>(const IndexedToolRowView&)>& visit) {
  auto statement = index.db.prepare("SELECT server_name, alias_name, embedding_text, embedding FROM schema_tools");
  if (!statement.ok()) return std::unexpected(statement.error());
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW) {
    const std::string_view server = statement.column_text(0).value_or("");
    // All rows are read and filtered here. The transparent comparator of the set looks up the view
    // without building a string for each row.
    if (!servers.contains(server)) continue;
    if (auto visited = visit({.server_name = server,
                              .alias_name = statement.column_text(1).value_or(""),
                              .embedding_text = statement.column_text(2).value_or(""),
                              .embedding_blob = statement.column_blob(3).value_or("")});
        !visited)
      return visited;
  }
  if (rc != SQLITE_DONE) return std::unexpected(statement.error());
  return {};
}

// The copying variant of the visit above, for callers that need the rows after the scan has ended.
McpIndexResult<std::vector<IndexedToolRow>> load_indexed_rows_for_servers(McpSchemaIndexConnection& index,
                                                                          const std::set<std::string>& servers) {
  // Copied into a set with the transparent comparator that the visit requires.
  const std::set<std::string, std::less<>> names(servers.begin(), servers.end());
  std::vector<IndexedToolRow> rows;
  auto read = visit_indexed_rows_for_servers(index, names, [&](const IndexedToolRowView& row) -> McpIndexResult<void> {
    // A blob that cannot be decoded gives an empty embedding, and the row is still returned, so
    // callers must expect vectors of length 0.
    rows.push_back({.server_name = std::string(row.server_name),
                    .alias_name = std::string(row.alias_name),
                    .embedding_text = std::string(row.embedding_text),
                    .embedding = infra::decode_vector_blob(row.embedding_blob).value_or(std::vector<float>{})});
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return rows;
}

}  // namespace ostrel::mcp
