#pragma once
// The long-term memory store: one SQLite file in the long-term memory folder
// with the session catalog, its full-text index over the summaries, one
// fragment row per stored turn and a small meta table that records how the
// embeddings were made (the index signature). Every connection is opened
// here with the tables present and migrated, foreign keys on, a 2 s busy
// time-out and SQLite's default rollback journal. One snapshot write is one
// transaction, so a session's rows appear and are replaced together; the
// clearing of all index rows is one transaction too. Writers of the process
// hold `memory_db_write_lock()` for their write phase; readers take no lock.
// Values reach SQL only as bound parameters.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/sqlite/sqlite_database.hpp"

namespace ostrel::memory {

inline constexpr std::string_view memory_db_file_name = "session_memory.sqlite3";
inline constexpr std::string_view default_embedding_model_name = "qwen3-embedding-0.6b";

struct FragmentRecord {
  std::string fragment_id;
  std::string session_id;
  std::string user_text;
  std::string assistant_text;
  std::string fragment_text;
  std::vector<float> embedding;
  std::string created_at;
  std::string updated_at;
  std::size_t fragment_index = 0;
};

struct SessionSnapshotRecord {
  std::string session_id;
  std::string chat_path;
  std::string title;
  std::string skill_context;
  std::string created_at;
  std::string updated_at;
  std::string content_hash;
  std::string summary_text;
  std::vector<float> summary_embedding;
  std::vector<FragmentRecord> fragments;
  std::size_t turn_count = 0;
};

struct IndexEmbeddingSignature {
  std::string model;
  std::uint64_t dimensions = 0;
};

// Process-wide: the writers' lock, the epoch that clearing, disabling and
// rebuilding raise, and the flag of a running rebuild.
std::mutex& memory_db_write_lock();
std::atomic<std::uint64_t>& memory_write_epoch();
std::atomic<bool>& memory_rebuild_active();
std::unique_lock<std::mutex> acquire_memory_db_write_lock();

// The embedding model of the LLM service the memory embeds with (the custom
// endpoint's when one is in force), else LLM_EMBEDDING_MODEL, trimmed, else
// "qwen3-embedding-0.6b". Writes, rebuilds, status checks and recall all
// compare the store against it.
std::string current_embedding_model_name();

std::expected<infra::SqliteDatabase, std::string> open_connection();

std::expected<std::set<std::string>, std::string> session_catalog_columns(infra::SqliteDatabase& db);
std::expected<std::optional<std::string>, std::string> get_meta_value(infra::SqliteDatabase& db, std::string_view key);
std::expected<void, std::string> set_meta_value(infra::SqliteDatabase& db, std::string_view key,
                                                std::string_view value);
std::expected<std::uint64_t, std::string> count_session_entries(infra::SqliteDatabase& db);
std::expected<std::uint64_t, std::string> count_fragment_entries(infra::SqliteDatabase& db);
std::expected<std::optional<std::string>, std::string> load_existing_content_hash(infra::SqliteDatabase& db,
                                                                                  std::string_view session_id);

// Replaces every row of the record's session, and records the signature.
// Refused before anything is written: an empty summary vector, fragments of
// another length, a store signed for another model or length.
std::expected<void, std::string> upsert_session_snapshot(infra::SqliteDatabase& db,
                                                         const SessionSnapshotRecord& record);

// Empties the fragments, the catalog, the full-text index and the signature
// keys in one transaction; the meta key "enabled" stays.
std::expected<void, std::string> clear_index_rows(infra::SqliteDatabase& db);

// Removes the file and its "-wal" and "-shm" companions, skipping those that
// are not there; stops at the first removal that fails.
std::expected<void, std::string> remove_sqlite_artifacts(const std::filesystem::path& store_path);

std::expected<std::optional<IndexEmbeddingSignature>, std::string> load_index_embedding_signature(
    infra::SqliteDatabase& db);
std::expected<std::optional<std::uint64_t>, std::string> infer_index_embedding_dimensions(infra::SqliteDatabase& db);
std::expected<std::uint64_t, std::string> parse_embedding_dimensions(std::string_view text);
std::expected<void, std::string> ensure_index_model_compatible(infra::SqliteDatabase& db, std::string_view model);
std::expected<void, std::string> ensure_index_signature_compatible(infra::SqliteDatabase& db, std::string_view model,
                                                                   std::size_t dimensions);
std::string embedding_dimension_mismatch_error(std::uint64_t stored, std::uint64_t returned);
// Stored vectors of `kind` ("summary", "fragment") whose length is not `dimensions`.
std::string mismatched_index_embeddings_error(std::string_view kind, std::uint64_t dimensions);

}  // namespace ostrel::memory
