// The long-term memory store: its schema and migration, snapshot writes as
// one transaction with their refusals, the embedding signature checks, the
// clearing of the index rows and the removal of the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "memory/semantic_memory_store.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;
using infra::SqliteDatabase;

// Collects the first column of each row, in the order the SQL gives, so callers that compare
// several rows need an ORDER BY. It uses EXPECT because gtest's ASSERT macros only work in
// functions returning void.
std::vector<std::string> texts(SqliteDatabase& db, const std::string& sql) {
  std::vector<std::string> rows;
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.ok()) << statement.error();
  while (statement.step() == SQLITE_ROW) rows.emplace_back(statement.column_text(0).value_or("<null>"));
  return rows;
}

// The value of a read expected to succeed ("<failed>" otherwise, "<none>" for none).
std::string meta(SqliteDatabase& db, std::string_view key) {
  auto value = get_meta_value(db, key);
  return !value ? "<failed>" : value->value_or("<none>");
}

std::string text(SqliteDatabase& db, const std::string& sql) {
  auto rows = texts(db, sql);
  return rows.empty() ? "<none>" : rows.front();
}

// The tag marks the texts and fragment ids, so two snapshots of one session can be told apart:
// session "s1" with tag "second" and two fragments gives ids "s1-second-0" and "s1-second-1". The
// content hash doesn't follow the tag. Zero dimensions give empty vectors.
SessionSnapshotRecord snapshot(const std::string& session, std::size_t dimensions, std::size_t fragments,
                               const std::string& tag = "a") {
  SessionSnapshotRecord record{.session_id = session,
                               .chat_path = "/chats/" + session + "/chat.md",
                               .title = "Title " + tag,
                               .skill_context = "writer",
                               .created_at = "2026-12-01T00:00:00+00:00",
                               .updated_at = "2026-12-02T00:00:00+00:00",
                               .content_hash = std::string(64, 'c'),
                               .summary_text = "summary " + tag,
                               .summary_embedding = std::vector<float>(dimensions, 0.5f),
                               .turn_count = fragments};
  for (std::size_t i = 0; i < fragments; ++i)
    record.fragments.push_back({.fragment_id = session + "-" + tag + "-" + std::to_string(i),
                                .session_id = session,
                                .user_text = "question " + tag,
                                .assistant_text = "answer " + tag,
                                .fragment_text = "fragment " + tag,
                                .embedding = std::vector<float>(dimensions, 0.25f),
                                .created_at = record.created_at,
                                .updated_at = record.updated_at,
                                .fragment_index = i});
  return record;
}

class MemoryStore : public ::testing::Test {
 protected:
  // Each call makes a new connection to the store of the current home, and the caller owns it. The
  // path isn't passed in, so the temporary home must exist first.
  SqliteDatabase open() {
    auto db = open_connection();
    EXPECT_TRUE(db) << db.error();
    return std::move(*db);
  }
  fs::path store_path() const { return home.user_data_root() / "memory" / "long_term" / "session_memory.sqlite3"; }

  test::TempHome home;
};

TEST_F(MemoryStore, AFirstOpenCreatesTheSchemaWithoutMetaRowsInRollbackJournalMode) {
  SqliteDatabase db = open();
  EXPECT_TRUE(fs::is_regular_file(store_path()));
  // The two NOT LIKE filters leave out what SQLite makes by itself: automatic indexes and the
  // shadow tables behind the full-text table.
  EXPECT_EQ(texts(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE "
                      "'sqlite_autoindex%' AND name NOT LIKE 'session_catalog_fts_%' ORDER BY name"),
            (std::vector<std::string>{"idx_session_catalog_updated_at", "idx_session_fragments_session_id", "meta",
                                      "session_catalog", "session_catalog_fts", "session_fragments"}));
  EXPECT_NE(text(db, "SELECT sql FROM sqlite_master WHERE name = 'session_catalog_fts'").find("fts5"),
            std::string::npos);
  // The signature rows come with the first snapshot, not with the schema, so a new store isn't
  // tied to a model yet.
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM meta"), "0");
  EXPECT_EQ(text(db, "PRAGMA journal_mode"), "delete");
  // SQLite keeps this setting per connection and not in the file, so opening has to switch it on
  // each time.
  EXPECT_EQ(text(db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(count_session_entries(db), 0u);
  EXPECT_EQ(count_fragment_entries(db), 0u);
  // Two layers are checked: a failed read would give "<failed>", while an unknown session is a
  // successful read that holds no hash.
  EXPECT_EQ(load_existing_content_hash(db, "s1").value_or("<failed>"), std::nullopt);
}

TEST_F(MemoryStore, AnOldCatalogGainsSkillContextAndLaterWritesFillBothColumns) {
  fs::create_directories(store_path().parent_path());
  {
    // Opened without open_connection, so the file gets the old layout with active_skill and no
    // skill_context. The block closes this connection before the migrating open below.
    auto old = SqliteDatabase::open(store_path());
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->exec(
        "CREATE TABLE session_catalog (session_id TEXT PRIMARY KEY, chat_path TEXT NOT NULL, title TEXT NOT NULL, "
        "active_skill TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, content_hash TEXT NOT NULL, "
        "turn_count INTEGER NOT NULL, summary_text TEXT NOT NULL, summary_embedding BLOB NOT NULL);"
        "INSERT INTO session_catalog VALUES('old', '/c', 't', 'legacy-skill', 'a', 'b', 'h', 1, 's', x'0000803f');"));
  }
  SqliteDatabase db = open();
  EXPECT_EQ(text(db, "SELECT skill_context FROM session_catalog WHERE session_id = 'old'"), "legacy-skill");
  // The old row has a vector but no signature, and an index with rows and no model key is refused.
  // The dimension is "1" because the old summary blob is four bytes, one float.
  ASSERT_TRUE(set_meta_value(db, "embedding_model", current_embedding_model_name()));
  ASSERT_TRUE(set_meta_value(db, "embedding_dimensions", "1"));
  auto written = upsert_session_snapshot(db, snapshot("new", 1, 1));
  ASSERT_TRUE(written) << written.error();
  // In the old table active_skill is NOT NULL without a default, so an insert that filled only
  // skill_context would fail.
  EXPECT_EQ(text(db, "SELECT active_skill || '|' || skill_context FROM session_catalog WHERE session_id = 'new'"),
            "writer|writer");
  // A second open meets a catalog that is already migrated and must neither fail nor drop the
  // column.
  SqliteDatabase again = open();
  EXPECT_TRUE(session_catalog_columns(again)->contains("active_skill")) << "the old column is kept";
}

TEST_F(MemoryStore, ASnapshotReplacesTheSessionsRowsInOneTransaction) {
  SqliteDatabase db = open();
  ASSERT_TRUE(upsert_session_snapshot(db, snapshot("s1", 3, 3, "first")));
  // The second snapshot has fewer fragments than the first, so a write that only overwrote rows by
  // position would leave the third old fragment behind.
  auto second = upsert_session_snapshot(db, snapshot("s1", 3, 2, "second"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM session_catalog"), "1");
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM session_catalog_fts"), "1");
  EXPECT_EQ(texts(db, "SELECT fragment_id FROM session_fragments ORDER BY fragment_index"),
            (std::vector<std::string>{"s1-second-0", "s1-second-1"}));
  // Finding the new text through MATCH shows that the full-text index was rewritten along with the
  // catalog.
  EXPECT_EQ(text(db, "SELECT summary_text FROM session_catalog_fts WHERE session_catalog_fts MATCH 'second'"),
            "summary second");
  EXPECT_EQ(load_existing_content_hash(db, "s1").value_or(std::nullopt), std::string(64, 'c'));
  // Vectors are stored as raw 32-bit floats: 3 dimensions times 4 bytes make 12.
  EXPECT_EQ(text(db, "SELECT length(summary_embedding) FROM session_catalog"), "12");

  // A failing row (a fragment id used twice) rolls the whole write back.
  SessionSnapshotRecord clashing = snapshot("s1", 3, 2, "third");
  clashing.fragments[1].fragment_id = clashing.fragments[0].fragment_id;
  EXPECT_FALSE(upsert_session_snapshot(db, clashing));
  // A transaction left open would make the next BEGIN on this connection fail, and the write for
  // "s2" below uses the same one.
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(text(db, "SELECT title FROM session_catalog"), "Title second");
  EXPECT_EQ(count_fragment_entries(db), 2u);

  // No fragments: the catalog, full-text and signature rows still come.
  ASSERT_TRUE(upsert_session_snapshot(db, snapshot("s2", 3, 0)));
  EXPECT_EQ(count_session_entries(db), 2u);
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM session_catalog_fts WHERE session_id = 's2'"), "1");
  EXPECT_EQ(meta(db, "embedding_model"), "qwen3-embedding-0.6b");
  EXPECT_EQ(meta(db, "embedding_dimensions"), "3");
}

TEST_F(MemoryStore, RefusedSnapshotsWriteNothing) {
  SqliteDatabase db = open();
  EXPECT_EQ(upsert_session_snapshot(db, snapshot("s1", 0, 1)).error(),
            "Embedding service returned an empty vector for semantic memory indexing.");
  // The summary and the first fragment keep length 4 and only the second fragment is cut to 3, so
  // checking just the first vector would miss it.
  SessionSnapshotRecord mixed = snapshot("s1", 4, 2);
  mixed.fragments[1].embedding.resize(3);
  EXPECT_EQ(upsert_session_snapshot(db, mixed).error(),
            "Semantic memory index contains fragment embeddings that do not match the active embedding dimension 4. "
            "Rebuild semantic memory.");
  // This accepted write sets the signature to the default model with dimension 4, which the next
  // two refusals are measured against.
  ASSERT_TRUE(upsert_session_snapshot(db, snapshot("s1", 4, 1)));
  EXPECT_EQ(upsert_session_snapshot(db, snapshot("s2", 5, 1)).error(),
            "Semantic memory was indexed with embedding dimension 4 but the current embedding endpoint returned 5. "
            "Rebuild semantic memory.");
  // The model name is read from the environment at each write, so the change takes effect on the
  // connection already open. The message shows the name without the surrounding blanks.
  home.set_env("LLM_EMBEDDING_MODEL", "  other-model ");
  EXPECT_EQ(upsert_session_snapshot(db, snapshot("s2", 4, 1)).error(),
            "Semantic memory was indexed with embedding model `qwen3-embedding-0.6b` but the current model is "
            "`other-model`. Rebuild semantic memory.");
  EXPECT_EQ(count_session_entries(db), 1u);
  EXPECT_EQ(count_fragment_entries(db), 1u);
}

TEST_F(MemoryStore, TheSignatureIsReadFromMetaOrInferredAndChecked) {
  const std::string model = "qwen3-embedding-0.6b";
  const std::string predates =
      "Semantic memory index predates embedding signature tracking. Rebuild semantic memory.";
  // One store state and the check made against it: the two optional meta values and the summary
  // blob are written first, then the model and dimension are checked.
  struct Case {
    std::string what;
    std::optional<std::string> model_meta;
    std::optional<std::string> dimensions_meta;
    std::string summary_blob;  // hex; empty: no catalog row
    std::string check_model;
    std::size_t check_dimensions;
    std::string error;  // empty: passes
  };
  // Without a dimension key the length is inferred from the summary blob, four bytes to a float:
  // 12 bytes give 3, 4 bytes give 1, and 5 bytes don't divide evenly and count as malformed. With
  // neither rows nor keys there is nothing to conflict with, so even model "x" with dimension 7
  // passes.
  const std::vector<Case> cases{
      {"an empty store passes", std::nullopt, std::nullopt, "", "x", 7, ""},
      {"matching", model, "2", "0000803f0000803f", model, 2, ""},
      {"no model key, though the vectors match", std::nullopt, "2", "0000803f0000803f", model, 2, predates},
      {"a blank model key", "  ", "2", "0000803f0000803f", model, 2, predates},
      {"another model", "old-model", "2", "0000803f0000803f", model, 2,
       "Semantic memory was indexed with embedding model `old-model` but the current model is "
       "`qwen3-embedding-0.6b`. Rebuild semantic memory."},
      {"another length", model, "2", "0000803f0000803f", model, 3, embedding_dimension_mismatch_error(2, 3)},
      {"the length inferred", model, std::nullopt, "0000803f0000803f0000803f", model, 3, ""},
      {"the inferred length differs", model, std::nullopt, "0000803f", model, 3, embedding_dimension_mismatch_error(1, 3)},
      {"a malformed summary blob", model, std::nullopt, "0000803f00", model, 1,
       "Semantic memory index contains malformed summary embeddings. Rebuild semantic memory."},
      {"zero dimensions", model, "0", "0000803f", model, 1,
       "Semantic memory index has invalid embedding dimension metadata: 0"},
      {"an empty vector", model, "1", "0000803f", model, 0,
       "Embedding service returned an empty vector for semantic memory indexing."},
  };
  for (const auto& c : cases) {
    // A fresh home per case keeps meta values and rows of one case out of the next. The database
    // is declared after it and so closes before the home goes away.
    test::TempHome case_home;
    SqliteDatabase db = open();
    if (c.model_meta) {
      ASSERT_TRUE(set_meta_value(db, "embedding_model", *c.model_meta));
    }
    if (c.dimensions_meta) {
      ASSERT_TRUE(set_meta_value(db, "embedding_dimensions", *c.dimensions_meta));
    }
    if (!c.summary_blob.empty()) {
      ASSERT_TRUE(db.exec(("INSERT INTO session_catalog(session_id, chat_path, title, skill_context, created_at, "
                           "updated_at, content_hash, turn_count, summary_text, summary_embedding) VALUES('s', '', "
                           "'', '', '', '', '', 0, '', x'" + c.summary_blob + "')")
                              .c_str()));
    }
    auto checked = ensure_index_signature_compatible(db, c.check_model, c.check_dimensions);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.what;
    // The zero-length case is left out because its fault lies in the vector, which the model-only
    // check doesn't receive.
    if (c.check_dimensions != 0) {
      auto model_only = ensure_index_model_compatible(db, c.check_model);
      // The model-only check has no length to compare, so a plain dimension mismatch passes it. A
      // malformed blob or a dimension of "0" has a different message and must still fail, since
      // the stored index itself is unusable.
      const bool dimension_fault = c.error.starts_with("Semantic memory was indexed with embedding dimension");
      EXPECT_EQ(model_only.has_value(), c.error.empty() || dimension_fault) << c.what;
    }
  }
  // Surrounding blanks and a leading plus are accepted. Among the bad values below, the twenty
  // nines are all digits but exceed 64 bits, so overflow must be an error and not wrap.
  EXPECT_EQ(parse_embedding_dimensions(" +768 "), 768u);
  for (const char* bad : {"0", "-3", "abc", "", "+", "12x", "99999999999999999999"})
    EXPECT_EQ(parse_embedding_dimensions(bad).error(),
              "Semantic memory index has invalid embedding dimension metadata: " + std::string(bad))
        << bad;
  // The message quotes the value after trimming, not as it was stored.
  EXPECT_EQ(parse_embedding_dimensions(" -3 ").error(), "Semantic memory index has invalid embedding dimension metadata: -3");
}

TEST_F(MemoryStore, ClearingKeepsEnabledAndRemovalSkipsMissingFiles) {
  {
    SqliteDatabase db = open();
    ASSERT_TRUE(upsert_session_snapshot(db, snapshot("s1", 2, 2)));
    // This key isn't part of the signature, so it shows that clearing picks its meta rows and
    // doesn't empty the table.
    ASSERT_TRUE(set_meta_value(db, "enabled", "true"));
    // A statement failing after the first two leaves every table as it was.
    ASSERT_TRUE(db.exec("ALTER TABLE session_catalog_fts RENAME TO moved_fts"));
    EXPECT_FALSE(clear_index_rows(db));
    EXPECT_EQ(count_session_entries(db), 1u);
    EXPECT_EQ(count_fragment_entries(db), 2u);
    EXPECT_FALSE(db.in_transaction());
    // The name must be restored before the retry, as the clearing looks for the full-text table by
    // its usual name.
    ASSERT_TRUE(db.exec("ALTER TABLE moved_fts RENAME TO session_catalog_fts"));
    ASSERT_TRUE(clear_index_rows(db));
    EXPECT_EQ(count_session_entries(db), 0u);
    EXPECT_EQ(count_fragment_entries(db), 0u);
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM session_catalog_fts"), "0");
    // The model and dimension keys are gone with the rows. Had they stayed, an emptied store would
    // still refuse a new model or vector length.
    EXPECT_EQ(texts(db, "SELECT key || '=' || value FROM meta"), std::vector<std::string>{"enabled=true"});
    EXPECT_FALSE(db.in_transaction());
  }
  // In rollback journal mode SQLite makes no such file, so it is put there by hand. With -shm
  // present and -wal missing, one call has to cover both removing and skipping. The connection was
  // closed by the block above, so the store file is no longer in use.
  test::write_text(fs::path(store_path().string() + "-shm"), "x");
  ASSERT_FALSE(fs::exists(store_path().string() + "-wal"));
  ASSERT_TRUE(remove_sqlite_artifacts(store_path()));
  EXPECT_FALSE(fs::exists(store_path()));
  EXPECT_FALSE(fs::exists(store_path().string() + "-shm"));
  EXPECT_TRUE(remove_sqlite_artifacts(store_path())) << "nothing left to remove";
}

}  // namespace
}  // namespace ostrel::memory
