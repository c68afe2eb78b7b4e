/*
 * Holds the SQLite store of session summaries and their fragments, together with the lock, epoch
 * and rebuild flag that the process shares around it. open_connection hands out a connection whose
 * schema is created and migrated. upsert_session_snapshot checks the vectors and the index
 * signature (model and dimension, kept in `meta`) before it replaces a session's rows and the
 * signature in one transaction. The compatibility checks compare that signature with the current
 * model, so vectors of different models or lengths do not mix. The functions that write rows do
 * not take the write lock themselves.
 */
#include "memory/semantic_memory_store.hpp"

#include <charconv>
#include <chrono>
#include <system_error>

#include <fmt/core.h>

#include "infra/config/settings.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/semantic_match.hpp"
#include "infra/text/utf8.hpp"
#include "llm/llm_service.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;
using infra::SqliteDatabase;
using infra::SqliteStatement;

// Runs on each open, so each statement has to be harmless when its object already exists. An
// existing table is not altered by it, which is why migrate adds the later column. `session_id` is
// UNINDEXED in the full-text table, so search words match the summary alone.
constexpr const char* schema_batch = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS session_catalog (
  session_id TEXT PRIMARY KEY,
  chat_path TEXT NOT NULL,
  title TEXT NOT NULL,
  skill_context TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  turn_count INTEGER NOT NULL,
  summary_text TEXT NOT NULL,
  summary_embedding BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS session_fragments (
  fragment_id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES session_catalog(session_id) ON DELETE CASCADE,
  fragment_index INTEGER NOT NULL,
  user_text TEXT NOT NULL,
  assistant_text TEXT NOT NULL,
  fragment_text TEXT NOT NULL,
  fragment_embedding BLOB NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_session_catalog_updated_at ON session_catalog(updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_session_fragments_session_id ON session_fragments(session_id, fragment_index);
CREATE VIRTUAL TABLE IF NOT EXISTS session_catalog_fts USING fts5(session_id UNINDEXED, summary_text);
)sql";

constexpr std::string_view empty_vector_error = "Embedding service returned an empty vector for semantic memory indexing.";

// A prepared statement with its parameters bound in order.
struct Bound {
  // Kept after a failed prepare or bind too, because the error text is read from it.
  SqliteStatement statement;
  // False once the prepare or one of the binds has failed.
  bool ok = true;
};

// Binds the values to ?1, ?2 and so on in the order given; callers must check `ok` before
// stepping.
template <class... Values>
Bound prepare_bound(SqliteDatabase& db, std::string_view sql, const Values&... values) {
  Bound bound{db.prepare(sql)};
  bound.ok = bound.statement.ok();
  int index = 0;
  auto bind_one = [&](const auto& value) {
    ++index;
    // After the first failure nothing more is bound, so the statement's error is still the one
    // that explains it.
    if (!bound.ok) return;
    using V = std::decay_t<decltype(value)>;
    // The type must be exactly std::int64_t to bind as an integer. Everything else is turned into
    // text, so another integer type does not compile until it is cast.
    if constexpr (std::is_same_v<V, std::int64_t>) bound.ok = bound.statement.bind(index, value);
    else bound.ok = bound.statement.bind(index, std::string_view(value));
  };
  (bind_one(values), ...);
  return bound;
}

// Runs a statement that returns no rows.
template <class... Values>
std::expected<void, std::string> run_statement(SqliteDatabase& db, std::string_view sql, const Values&... values) {
  Bound bound = prepare_bound(db, sql, values...);
  if (!bound.ok) return std::unexpected(bound.statement.error());
  // One step runs a statement without rows to its end. A returned row is accepted and ignored.
  const int rc = bound.statement.step();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(bound.statement.error());
  return {};
}

std::expected<std::uint64_t, std::string> count_rows(SqliteDatabase& db, std::string_view sql) {
  SqliteStatement statement = db.prepare(sql);
  if (!statement.ok()) return std::unexpected(statement.error());
  if (statement.step() != SQLITE_ROW) return std::unexpected(statement.error());
  const std::int64_t count = statement.column_int64(0);
  // Clamped before the cast, which would turn -1 into a huge unsigned count.
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// Runs `body` in a transaction: committed when it succeeds, rolled back when
// it or the commit fails, so nothing of a failed write stays.
template <class Body>
std::expected<void, std::string> write_in_transaction(SqliteDatabase& db, Body&& body) {
  // A deferred transaction takes SQLite's write lock at its first writing statement, not here, so
  // waiting for another writer happens inside `body`.
  if (auto begun = db.exec("BEGIN DEFERRED"); !begun) return begun;
  auto done = body();
  if (done) done = db.exec("COMMIT");
  // SQLite ends the transaction by itself on some errors, so the rollback is sent only while one
  // is open. Its own result is dropped, and the caller gets the error that caused it.
  if (!done && db.in_transaction()) (void)db.exec("ROLLBACK");
  return done;
}

// A store just created by the schema batch already has `skill_context` and returns at once. An
// older table gains the column, and where it also has `active_skill` the values are copied across.
std::expected<void, std::string> migrate(SqliteDatabase& db) {
  auto columns = session_catalog_columns(db);
  if (!columns) return std::unexpected(columns.error());
  if (columns->contains("skill_context")) return {};
  if (auto added = db.exec("ALTER TABLE session_catalog ADD COLUMN skill_context TEXT NOT NULL DEFAULT ''"); !added)
    return added;
  // The added column holds its default in each existing row, so the condition matches all of them.
  if (columns->contains("active_skill"))
    return db.exec("UPDATE session_catalog SET skill_context = active_skill WHERE skill_context = ''");
  return {};
}

// Must run inside a transaction: between the deletes and the inserts the session is absent from
// the index.
std::expected<void, std::string> write_snapshot_rows(SqliteDatabase& db, const SessionSnapshotRecord& record,
                                                     bool with_active_skill, std::string_view model) {
  // The full-text table has no foreign key and no unique id, so its row must be deleted by hand;
  // otherwise indexing a session twice would leave two summaries to match.
  for (const char* sql : {"DELETE FROM session_fragments WHERE session_id = ?1",
                          "DELETE FROM session_catalog WHERE session_id = ?1",
                          "DELETE FROM session_catalog_fts WHERE session_id = ?1"})
    if (auto deleted = run_statement(db, sql, record.session_id); !deleted) return deleted;

  // A table that still has `active_skill` gets the same text in both columns.
  const std::string_view catalog_sql =
      with_active_skill
          ? "INSERT INTO session_catalog(session_id, chat_path, title, active_skill, skill_context, created_at, "
            "updated_at, content_hash, turn_count, summary_text, summary_embedding) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
          : "INSERT INTO session_catalog(session_id, chat_path, title, skill_context, created_at, updated_at, "
            "content_hash, turn_count, summary_text, summary_embedding) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
  SqliteStatement catalog = db.prepare(catalog_sql);
  // The optional column shifts the later parameters by one, so positions are counted rather than
  // written out: `updated_at` is ?6 without `active_skill` and ?7 with it. The && chain runs left
  // to right and must keep the column order of the SQL.
  int at = 0;
  bool bound = catalog.ok() && catalog.bind(++at, record.session_id) && catalog.bind(++at, record.chat_path) &&
               catalog.bind(++at, record.title);
  if (with_active_skill) bound = bound && catalog.bind(++at, record.skill_context);
  bound = bound && catalog.bind(++at, record.skill_context) && catalog.bind(++at, record.created_at) &&
          catalog.bind(++at, record.updated_at) && catalog.bind(++at, record.content_hash) &&
          catalog.bind(++at, static_cast<std::int64_t>(record.turn_count)) &&
          catalog.bind(++at, record.summary_text) &&
          catalog.bind_blob(++at, infra::encode_vector_blob(record.summary_embedding));
  // A failed prepare, bind or step all end here, with the error of the same statement.
  if (!bound || catalog.step() != SQLITE_DONE) return std::unexpected(catalog.error());

  if (auto fts = run_statement(db, "INSERT INTO session_catalog_fts(session_id, summary_text) VALUES(?1, ?2)",
                     record.session_id, record.summary_text);
      !fts)
    return fts;

  // The fragments come after the catalog row because their foreign key needs it to exist.
  for (const FragmentRecord& row : record.fragments) {
    SqliteStatement insert = db.prepare(
        "INSERT INTO session_fragments(fragment_id, session_id, fragment_index, user_text, assistant_text, "
        "fragment_text, fragment_embedding, created_at, updated_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    const bool row_bound = insert.ok() && insert.bind(1, row.fragment_id) && insert.bind(2, row.session_id) &&
                           insert.bind(3, static_cast<std::int64_t>(row.fragment_index)) &&
                           insert.bind(4, row.user_text) && insert.bind(5, row.assistant_text) &&
                           insert.bind(6, row.fragment_text) &&
                           insert.bind_blob(7, infra::encode_vector_blob(row.embedding)) &&
                           insert.bind(8, row.created_at) && insert.bind(9, row.updated_at);
    // `fragment_id` is the primary key, so a duplicate fails the insert, and the transaction then
    // rolls back the whole session, deletes included.
    if (!row_bound || insert.step() != SQLITE_DONE) return std::unexpected(insert.error());
  }
  // Written in the same transaction as the rows, so the recorded signature changes together with
  // the vectors it describes.
  if (auto set = set_meta_value(db, "embedding_model", model); !set) return set;
  return set_meta_value(db, "embedding_dimensions", std::to_string(record.summary_embedding.size()));
}

}  // namespace

// Serialises writers within this process only; between connections SQLite's own locking and the
// busy timeout apply. It also covers the state file's read, check and write sequences.
std::mutex& memory_db_write_lock() {
  static std::mutex lock;
  return lock;
}

// Starts at 0 in each process. record_transient_memory_failure compares a value read earlier with
// the present one to drop a failure that is out of date.
std::atomic<std::uint64_t>& memory_write_epoch() {
  static std::atomic<std::uint64_t> epoch{0};
  return epoch;
}

// Lives in memory and not in the file, so it is false after a restart. That is how the status read
// tells a rebuild that died from one still running.
std::atomic<bool>& memory_rebuild_active() {
  static std::atomic<bool> active{false};
  return active;
}

// The lock lasts as long as the returned object, so it has to be kept in a named variable; a
// discarded result unlocks at once.
std::unique_lock<std::mutex> acquire_memory_db_write_lock() { return std::unique_lock(memory_db_write_lock()); }

std::string current_embedding_model_name() {
  // The model the embeddings are requested with, so what the store records is
  // what a recall compares against: the custom endpoint's when one is in force.
  if (auto service = llm::from_env()) return service->embedding.model;
  // Without a usable service configuration a name is still needed for the state and the checks:
  // the environment's, or else the default.
  return infra::non_empty_env_var("LLM_EMBEDDING_MODEL").value_or(std::string(default_embedding_model_name));
}

std::expected<SqliteDatabase, std::string> open_connection() {
  auto folder = infra::long_term_memory_dir();
  if (!folder) return std::unexpected(folder.error());
  const fs::path path = *folder / memory_db_file_name;
  if (auto made = infra::ensure_dir(path.parent_path()); !made) return std::unexpected(made.error());
  // With no_mutex SQLite does not guard the connection itself, so two threads must not use one
  // connection at the same time.
  auto db = SqliteDatabase::open(path, {.uri_names = true, .no_mutex = true});
  if (!db) return std::unexpected(db.error());
  // Set before the first statement, so the schema work below also waits up to two seconds for a
  // busy store instead of failing at once.
  db->set_busy_timeout(std::chrono::seconds(2));
  // SQLite keeps this setting per connection, so it is made on each open; the cascade from catalog
  // to fragments depends on it.
  if (auto keys = db->exec("PRAGMA foreign_keys = ON"); !keys) return std::unexpected(keys.error());
  if (auto created = db->exec(schema_batch); !created) return std::unexpected(created.error());
  // Comes after the schema batch, since it inspects and alters a table that must exist by then.
  if (auto migrated = migrate(*db); !migrated) return std::unexpected(migrated.error());
  return std::move(*db);
}

std::expected<std::set<std::string>, std::string> session_catalog_columns(SqliteDatabase& db) {
  SqliteStatement statement = db.prepare("PRAGMA table_info(session_catalog)");
  if (!statement.ok()) return std::unexpected(statement.error());
  std::set<std::string> columns;
  int rc = SQLITE_ROW;
  // Column 1 of table_info is the column's name; column 0 is its position.
  while ((rc = statement.step()) == SQLITE_ROW)
    if (auto name = statement.column_text(1)) columns.emplace(*name);
  // The loop also stops on an error, and only the last code tells that from the end of the rows.
  if (rc != SQLITE_DONE) return std::unexpected(statement.error());
  return columns;
}

// The outer layer is a failed query, the inner one a key without a row; an empty string means the
// row exists with an empty value.
std::expected<std::optional<std::string>, std::string> get_meta_value(SqliteDatabase& db, std::string_view key) {
  Bound bound = prepare_bound(db, "SELECT value FROM meta WHERE key = ?1", key);
  if (!bound.ok) return std::unexpected(bound.statement.error());
  const int rc = bound.statement.step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) return std::unexpected(bound.statement.error());
  return std::optional<std::string>(std::string(bound.statement.column_text(0).value_or("")));
}

// Opens no transaction of its own, so write_snapshot_rows can call it inside one. An existing key
// has its value replaced.
std::expected<void, std::string> set_meta_value(SqliteDatabase& db, std::string_view key, std::string_view value) {
  return run_statement(db,
             "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             key, value);
}

std::expected<std::uint64_t, std::string> count_session_entries(SqliteDatabase& db) {
  return count_rows(db, "SELECT COUNT(*) FROM session_catalog");
}

std::expected<std::uint64_t, std::string> count_fragment_entries(SqliteDatabase& db) {
  return count_rows(db, "SELECT COUNT(*) FROM session_fragments");
}

// No value means the session is not in the index, which differs from a stored empty hash.
std::expected<std::optional<std::string>, std::string> load_existing_content_hash(SqliteDatabase& db,
                                                                                  std::string_view session_id) {
  Bound bound = prepare_bound(db, "SELECT content_hash FROM session_catalog WHERE session_id = ?1", session_id);
  if (!bound.ok) return std::unexpected(bound.statement.error());
  const int rc = bound.statement.step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) return std::unexpected(bound.statement.error());
  return std::optional<std::string>(std::string(bound.statement.column_text(0).value_or("")));
}

std::expected<void, std::string> upsert_session_snapshot(SqliteDatabase& db, const SessionSnapshotRecord& record) {
  // Read once, so the name that is checked is also the name written to `meta`.
  const std::string model = current_embedding_model_name();
  const std::size_t dimensions = record.summary_embedding.size();
  if (dimensions == 0) return std::unexpected(std::string(empty_vector_error));
  // The summary's length sets the dimension for the session. With a summary of 1536 values and a
  // fragment of 768 the snapshot is refused before anything is written.
  for (const FragmentRecord& fragment : record.fragments)
    if (fragment.embedding.size() != dimensions)
      return std::unexpected(mismatched_index_embeddings_error("fragment", dimensions));
  // An empty index passes, so its first session sets the signature. Once a session is stored,
  // another model is refused even when that same session is being replaced; the index has to be
  // cleared first.
  if (auto compatible = ensure_index_signature_compatible(db, model, dimensions); !compatible) return compatible;
  auto columns = session_catalog_columns(db);
  if (!columns) return std::unexpected(columns.error());
  const bool with_active_skill = columns->contains("active_skill");
  return write_in_transaction(db, [&] { return write_snapshot_rows(db, record, with_active_skill, model); });
}

std::expected<void, std::string> clear_index_rows(SqliteDatabase& db) {
  // Every row of both tables goes, so the cascade has nothing to do; without
  // the foreign-key checks SQLite empties each table at once instead of
  // deleting row by row, which on a large store is most of the time taken.
  if (auto keys = db.exec("PRAGMA foreign_keys = OFF"); !keys) return keys;
  auto cleared = write_in_transaction(db, [&]() -> std::expected<void, std::string> {
    for (const char* sql : {"DELETE FROM session_fragments", "DELETE FROM session_catalog",
                            "DELETE FROM session_catalog_fts"})
      if (auto deleted = db.exec(sql); !deleted) return deleted;
    // The signature goes with the vectors it described, so the next session may bring another
    // model or dimension. Other `meta` keys stay.
    return run_statement(db, "DELETE FROM meta WHERE key IN (?1, ?2)", std::string_view("embedding_model"),
               std::string_view("embedding_dimensions"));
  });
  // Switched on again even when clearing failed, as the caller goes on holding this connection. If
  // both fail, the clearing error is the one returned.
  if (auto keys = db.exec("PRAGMA foreign_keys = ON"); !keys && cleared) return keys;
  return cleared;
}

// Connections to the store should be closed first, because an open one would go on using the
// removed file.
std::expected<void, std::string> remove_sqlite_artifacts(const fs::path& store_path) {
  std::vector<fs::path> candidates{store_path};
  const std::string name = store_path.filename().string();
  // The names of the write-ahead log and shared-memory files are built as text from the store's
  // name, so that name must be valid UTF-8.
  if (infra::is_valid_utf8(name)) {
    candidates.push_back(store_path.parent_path() / (name + "-wal"));
    candidates.push_back(store_path.parent_path() / (name + "-shm"));
  }
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    // Looks at the entry itself and not at a link's target, so a dangling link still counts as
    // present.
    const fs::file_status status = fs::symlink_status(candidate, ec);
    if (ec || !fs::exists(status)) continue;  // cannot be looked up: skipped
    // A file that vanished since the lookup returns false without an error and counts as removed.
    // The first real error stops the loop, leaving the later files in place.
    if (!fs::remove(candidate, ec) && ec) return std::unexpected(ec.message());
  }
  return {};
}

// Accepts surrounding whitespace and one leading plus: " +1536 " gives 1536, while "", "0", "-5",
// "++5" and "12a" are refused.
std::expected<std::uint64_t, std::string> parse_embedding_dimensions(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t value = 0;
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits consists of digits only, so it is `ec` that refuses it.
  if (!all_digits || ec != std::errc() || end != digits.data() + digits.size() || value == 0)
    return std::unexpected(fmt::format("Semantic memory index has invalid embedding dimension metadata: {}", trimmed));
  return value;
}

// One row is enough to stand for the index, because upsert_session_snapshot refuses a vector whose
// length differs from the signature. No value means that the catalog is empty.
std::expected<std::optional<std::uint64_t>, std::string> infer_index_embedding_dimensions(SqliteDatabase& db) {
  SqliteStatement statement = db.prepare("SELECT summary_embedding FROM session_catalog LIMIT 1");
  if (!statement.ok()) return std::unexpected(statement.error());
  const int rc = statement.step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) return std::unexpected(statement.error());
  auto vector = infra::decode_vector_blob(statement.column_blob(0).value_or(""));
  if (!vector)
    return std::unexpected(
        std::string("Semantic memory index contains malformed summary embeddings. Rebuild semantic memory."));
  return std::optional<std::uint64_t>(vector->size());
}

// No value means an index without sessions, which fits any model. With sessions present, a model
// name is required, while a missing dimension can be recovered from a stored vector.
std::expected<std::optional<IndexEmbeddingSignature>, std::string> load_index_embedding_signature(SqliteDatabase& db) {
  auto sessions = count_session_entries(db);
  if (!sessions) return std::unexpected(sessions.error());
  if (*sessions == 0) return std::nullopt;
  auto model = get_meta_value(db, "embedding_model");
  if (!model) return std::unexpected(model.error());
  // A missing row and a blank value are treated alike. The view points into `model`, which
  // therefore has to outlive it.
  const std::string_view model_name = *model ? infra::trim_whitespace(**model) : std::string_view();
  if (model_name.empty())
    return std::unexpected(
        std::string("Semantic memory index predates embedding signature tracking. Rebuild semantic memory."));
  auto stored = get_meta_value(db, "embedding_dimensions");
  if (!stored) return std::unexpected(stored.error());
  std::uint64_t dimensions = 0;
  // Only a missing row leads to inference; a stored value that does not parse is an error.
  if (*stored) {
    auto parsed = parse_embedding_dimensions(**stored);
    if (!parsed) return std::unexpected(parsed.error());
    dimensions = *parsed;
  } else {
    auto inferred = infer_index_embedding_dimensions(db);
    if (!inferred) return std::unexpected(inferred.error());
    // Sessions were counted above, so this is reached only if the catalog was emptied in between.
    if (!*inferred)
      return std::unexpected(
          std::string("Semantic memory index is missing embedding dimension metadata. Rebuild semantic memory."));
    dimensions = **inferred;
  }
  return IndexEmbeddingSignature{.model = std::string(model_name), .dimensions = dimensions};
}

std::string embedding_dimension_mismatch_error(std::uint64_t stored, std::uint64_t returned) {
  return fmt::format(
      "Semantic memory was indexed with embedding dimension {} but the current embedding endpoint returned {}. "
      "Rebuild semantic memory.",
      stored, returned);
}

// `kind` goes into the sentence as it is: "fragment" with 1536 reads "contains fragment embeddings
// that do not match the active embedding dimension 1536".
std::string mismatched_index_embeddings_error(std::string_view kind, std::uint64_t dimensions) {
  return fmt::format(
      "Semantic memory index contains {} embeddings that do not match the active embedding dimension {}. "
      "Rebuild semantic memory.",
      kind, dimensions);
}

namespace {

std::expected<std::optional<IndexEmbeddingSignature>, std::string> signature_for_model(SqliteDatabase& db,
                                                                                        std::string_view model) {
  auto signature = load_index_embedding_signature(db);
  // A failure and an empty index are both passed on unchanged, which leaves a signature to compare
  // below.
  if (!signature || !*signature) return signature;
  const std::string_view current = infra::trim_whitespace(model);
  // Both names are trimmed by now, so surrounding spaces do not matter, but a difference in case
  // does.
  if ((*signature)->model != current)
    return std::unexpected(fmt::format(
        "Semantic memory was indexed with embedding model `{}` but the current model is `{}`. Rebuild semantic "
        "memory.",
        (*signature)->model, current));
  return signature;
}

}  // namespace

// Needs no vector, so the status read can use it without asking the embedding service. The whole
// signature is loaded, so a bad stored dimension fails this check as well.
std::expected<void, std::string> ensure_index_model_compatible(SqliteDatabase& db, std::string_view model) {
  auto signature = signature_for_model(db, model);
  if (!signature) return std::unexpected(signature.error());
  return {};
}

std::expected<void, std::string> ensure_index_signature_compatible(SqliteDatabase& db, std::string_view model,
                                                                   std::size_t dimensions) {
  if (dimensions == 0) return std::unexpected(std::string(empty_vector_error));
  // The model is compared before the dimension, so when both differ the message names the models.
  auto signature = signature_for_model(db, model);
  if (!signature) return std::unexpected(signature.error());
  // A stored dimension of 1536 against a new 768 is refused here; an empty index has no signature
  // and accepts either.
  if (*signature && (*signature)->dimensions != dimensions)
    return std::unexpected(embedding_dimension_mismatch_error((*signature)->dimensions, dimensions));
  return {};
}

}  // namespace ostrel::memory
