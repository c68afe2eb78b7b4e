// The MCP schema index file in a temporary user-data folder: its tables, the
// model and dimension metadata, pruning and whole-tool writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"
#include "infra/text/utf8.hpp"
#include "support/temp_home.hpp"

namespace ostrel::mcp {
namespace {

// Derives the other fields from the alias, so rows can be told apart. The server and the hash can
// be set where a test looks at them.
McpSchemaCandidate candidate(const std::string& alias, const std::string& server = "s",
                             const std::string& hash = "h1") {
  return {.alias_name = alias,
          .server_name = server,
          .original_name = alias + "_name",
          .description = "desc of " + alias,
          .role = "execute",
          .schema_hash = hash,
          .embedding_text = "text of " + alias};
}

// Each test works on a new index file in its temporary home. The helpers stop at the store's own
// functions, so no embedding service is needed.
class McpSchemaIndexStore : public ::testing::Test {
 protected:
  // Opens the file and creates its tables, as the later calls expect them. It uses EXPECT because
  // the ASSERT macros return without a value and cannot stand in a function that returns a
  // connection.
  McpSchemaIndexConnection open() {
    auto index = open_index_connection();
    EXPECT_TRUE(index.has_value()) << index.error();
    EXPECT_TRUE(ensure_schema(*index).has_value());
    return std::move(*index);
  }
  std::int64_t count(McpSchemaIndexConnection& index, const char* sql) {
    auto statement = index.db.prepare(sql);
    EXPECT_EQ(statement.step(), SQLITE_ROW) << statement.error();
    return statement.column_int64(0);
  }
  // Records the dimension before writing the row. The first call fixes it for the index, so later
  // vectors must have the same length, two unless the test passes others.
  void put(McpSchemaIndexConnection& index, const McpSchemaCandidate& c, std::vector<float> v = {1, 0}) {
    ASSERT_TRUE(ensure_or_set_embedding_dimensions(index, v.size()).has_value());
    ASSERT_TRUE(upsert_schema_candidate(index, c, v).has_value());
  }
  // Gives nothing for a key that is absent. A failed read throws from value() and so fails the
  // test.
  std::optional<std::string> meta(McpSchemaIndexConnection& index, std::string_view key) {
    return get_meta_value(index, key).value();
  }
  test::TempHome home;
};

TEST_F(McpSchemaIndexStore, AFreshFolderGetsTheFileAndItsThreeTablesOnce) {
  auto index = open();
  EXPECT_TRUE(std::filesystem::exists(home.user_data_root() / "mcp" / ".state" / "schema_index.sqlite3"));
  // Creating the tables a second time must succeed and leave them as they are.
  EXPECT_TRUE(ensure_schema(index).has_value());
  // Asks for the exact names, because SQLite keeps helper tables for a full-text table under
  // longer names and those would raise the count.
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('meta','schema_tools','schema_tools_fts')"),
            3);
  auto journal = index.db.prepare("PRAGMA journal_mode");
  ASSERT_EQ(journal.step(), SQLITE_ROW);
  // The index uses SQLite's rollback journal, which is deleted after each transaction, and not a
  // write-ahead log.
  EXPECT_EQ(journal.column_text(0), "delete");
}

// Vectors of different models cannot be compared, so rows may stay only while the recorded model
// is the current one.
TEST_F(McpSchemaIndexStore, AModelChangeClearsBothTablesAndBothKeys) {
  auto index = open();
  ASSERT_TRUE(ensure_model_compatible_or_clear(index, " embed-1 ").has_value());
  EXPECT_EQ(meta(index, "embedding_model"), "embed-1");
  put(index, candidate("a"));
  // Writes the name with spaces straight into the metadata, so the next check has to trim the
  // stored side and not only its argument.
  ASSERT_TRUE(set_meta_value(index, "embedding_model", "  embed-1  ").has_value());

  // The same name with spaces around it keeps the rows.
  ASSERT_TRUE(ensure_model_compatible_or_clear(index, "embed-1").has_value());
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools"), 1);
  EXPECT_EQ(meta(index, "embedding_model"), "embed-1");

  // Letter case counts.
  ASSERT_TRUE(ensure_model_compatible_or_clear(index, "Embed-1").has_value());
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools"), 0);
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools_fts"), 0);
  // The dimension goes with the rows; kept, it would refuse the vectors of a new model that uses
  // another length.
  EXPECT_EQ(meta(index, "embedding_dimensions"), std::nullopt);
  EXPECT_EQ(meta(index, "embedding_model"), "Embed-1");

  // Rows without a recorded model are cleared too.
  put(index, candidate("b"));
  // Removes only the model name and leaves row b in place. The requested name is the one used
  // before, but nothing says any more which model made the row, so it must go.
  ASSERT_TRUE(index.db.exec("DELETE FROM meta WHERE key = 'embedding_model'").has_value());
  ASSERT_TRUE(ensure_model_compatible_or_clear(index, "Embed-1").has_value());
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools"), 0);
}

// No row is stored here, only metadata. The old dimension must still be dropped on a model change,
// even though there are no rows to clear.
TEST_F(McpSchemaIndexStore, AnEmptyIndexForgetsTheOldModelsDimensionButNotItsOwn) {
  auto index = open();
  ASSERT_TRUE(ensure_model_compatible_or_clear(index, "old").has_value());
  ASSERT_TRUE(ensure_or_set_embedding_dimensions(index, 1024).has_value());
  ASSERT_TRUE(ensure_model_compatible_or_clear(index, "old").has_value());
  // Checking again with the same model keeps the dimension, although the index is empty.
  EXPECT_EQ(meta(index, "embedding_dimensions"), "1024");
  ASSERT_TRUE(ensure_model_compatible_or_clear(index, "new").has_value());
  EXPECT_EQ(meta(index, "embedding_dimensions"), std::nullopt);
  // Had 1024 survived the change of model, this call would fail with the mismatch error.
  EXPECT_TRUE(ensure_or_set_embedding_dimensions(index, 768).has_value());
}

TEST_F(McpSchemaIndexStore, DimensionTextsParseOrFailWithTheTrimmedText) {
  // Surrounding spaces and a leading plus sign are accepted.
  for (std::string_view ok : {"768", "+768", " 768 "}) EXPECT_EQ(parse_embedding_dimensions(ok), 768u) << ok;
  // Zero, a minus sign, a fraction and a gap between sign and digits are refused. The last text
  // has twenty digits and is larger than 18446744073709551615, the largest 64-bit number, so it
  // must fail instead of wrapping round. The error for " + 7" quotes it as "+ 7".
  for (std::string_view bad : {"0", "-768", "768.0", "", "abc", " + 7", "99999999999999999999"})
    EXPECT_EQ(parse_embedding_dimensions(bad).error(),
              "Invalid MCP schema embedding dimension metadata: " + std::string(infra::trim_whitespace(bad)))
        << bad;

  auto index = open();
  // An empty vector is refused before anything is recorded, so the next real vector can still set
  // the dimension.
  EXPECT_EQ(ensure_or_set_embedding_dimensions(index, 0).error(), "Embedding service returned an empty MCP schema vector");
  EXPECT_EQ(meta(index, "embedding_dimensions"), std::nullopt);
  ASSERT_TRUE(ensure_or_set_embedding_dimensions(index, 1024).has_value());
  EXPECT_EQ(ensure_or_set_embedding_dimensions(index, 768).error(),
            "MCP schema index was built with embedding dimension 1024 but current schema vector has dimension 768. "
            "Rebuild MCP schema index.");
  // The refused call must not overwrite the recorded dimension.
  EXPECT_EQ(meta(index, "embedding_dimensions"), "1024");
}

// Unlike the calls made while building the index, this check only compares and reports; it clears
// nothing and records nothing. The metadata is filled in step by step to reach one message after
// the other.
TEST_F(McpSchemaIndexStore, TheSignatureCheckNamesWhatIsMissingOrDifferent) {
  auto index = open();
  // Both keys are missing at this point, and the model is the one named.
  EXPECT_EQ(ensure_index_signature_compatible(index, "m", 2).error(),
            "MCP schema index is missing embedding model metadata");
  ASSERT_TRUE(set_meta_value(index, "embedding_model", " m ").has_value());
  EXPECT_EQ(ensure_index_signature_compatible(index, "m", 2).error(),
            "MCP schema index is missing embedding dimension metadata");
  // The dimension is still missing, but the differing model is reported first. Both names appear
  // trimmed.
  EXPECT_EQ(ensure_index_signature_compatible(index, "other ", 2).error(),
            "MCP schema index was built with embedding model `m` but current model is `other`");
  ASSERT_TRUE(set_meta_value(index, "embedding_dimensions", "3").has_value());
  EXPECT_EQ(ensure_index_signature_compatible(index, "m", 2).error(),
            "MCP schema index was built with embedding dimension 3 but current query vector has dimension 2");
  EXPECT_TRUE(ensure_index_signature_compatible(index, "m", 3).has_value());
}

TEST_F(McpSchemaIndexStore, PruningRemovesEveryToolThatIsNoCandidateFromBothTables) {
  auto index = open();
  for (auto alias : {"a", "b", "c"}) put(index, candidate(alias, alias));
  // The stored b belongs to server b, while this candidate carries the default server s. The row
  // stays all the same, so the alias alone decides what is pruned.
  EXPECT_EQ(prune_removed_tools(index, {candidate("b")}).value(), 2u);
  EXPECT_EQ(load_existing_hashes(index).value(), (std::map<std::string, std::string>{{"b", "h1"}}));
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools_fts"), 1);
  // An empty candidate list is not treated as nothing to do: it removes the last row.
  EXPECT_EQ(prune_removed_tools(index, {}).value(), 1u);
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools_fts"), 0);
}

TEST_F(McpSchemaIndexStore, AnUpsertReplacesEveryColumnAndStoresLittleEndianFloats) {
  auto index = open();
  put(index, candidate("a", "first", "h1"), {9, 9, 9});
  // Everything but the alias differs from the first write, so a column left out of the update
  // would show its old value.
  McpSchemaCandidate changed{.alias_name = "a", .server_name = "second", .original_name = "n2",
                             .description = "d2", .role = "inspect", .schema_hash = "h2", .embedding_text = "t2"};
  put(index, changed, {1.0f, -2.0f, 0.5f});
  auto row = index.db.prepare(
      "SELECT server_name, original_name, description, role, schema_hash, embedding_text, hex(embedding), updated_at "
      "FROM schema_tools");
  ASSERT_EQ(row.step(), SQLITE_ROW);
  EXPECT_EQ(row.column_text(0), "second");
  EXPECT_EQ(row.column_text(1), "n2");
  EXPECT_EQ(row.column_text(2), "d2");
  EXPECT_EQ(row.column_text(3), "inspect");
  EXPECT_EQ(row.column_text(4), "h2");
  EXPECT_EQ(row.column_text(5), "t2");
  // Four bytes for each number, lowest byte first: 1.0 is 3F800000 and is stored as 0000803F, -2.0
  // is C0000000 and becomes 000000C0, 0.5 is 3F000000 and becomes 0000003F.
  EXPECT_EQ(row.column_text(6), "0000803F000000C00000003F");
  // The time is stored as text with the UTC offset written out.
  EXPECT_TRUE(std::string(*row.column_text(7)).ends_with("+00:00"));
  // No second row: the write replaced the old one and did not add to it.
  EXPECT_EQ(row.step(), SQLITE_DONE);
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools_fts WHERE alias_name = 'a' AND server_name = 'second'"), 1);
  // The full-text table must lose its old entry as well, or a search could still find the tool
  // under the first server.
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools_fts"), 1);

  // Reading turns the bytes back into the same floats, and the row is found under its new server
  // only.
  auto rows = load_indexed_rows_for_servers(index, {"second"}).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].embedding, (std::vector<float>{1.0f, -2.0f, 0.5f}));
  EXPECT_TRUE(load_indexed_rows_for_servers(index, {"first"}).value().empty());
}

TEST_F(McpSchemaIndexStore, AFailedToolWriteLeavesNeitherTableChanged) {
  auto index = open();
  put(index, candidate("a"));
  // The full-text table is gone: the write of the main row must be undone.
  ASSERT_TRUE(index.db.exec("DROP TABLE schema_tools_fts").has_value());
  // The main row and the full-text row are written in one transaction, so the error on the second
  // has to take back the first.
  auto failed = upsert_schema_candidate(index, candidate("b"), {1, 0});
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("schema_tools_fts"), std::string::npos) << failed.error();
  // A transaction left open would make the next write on this connection fail and would keep other
  // connections out.
  EXPECT_FALSE(index.db.in_transaction());
  EXPECT_EQ(load_existing_hashes(index).value().size(), 1u);

  // The connection writes again, both tables, once the table is back.
  ASSERT_TRUE(ensure_schema(index).has_value());
  auto written = upsert_schema_candidate(index, candidate("b"), {1, 0});
  EXPECT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(load_existing_hashes(index).value().size(), 2u);
  // Looks for b alone, because the full-text entry of a went with the dropped table.
  EXPECT_EQ(count(index, "SELECT COUNT(*) FROM schema_tools_fts WHERE alias_name = 'b'"), 1);
}

TEST_F(McpSchemaIndexStore, TwoConnectionsMayBeOpenAtOnce) {
  auto first = open();
  auto second = open();
  put(first, candidate("a"));
  // The second connection was opened before this row was written and still sees it.
  EXPECT_EQ(load_existing_hashes(second).value().size(), 1u);
  // A connection that wrote keeps its statements but no lock: the other writes too.
  put(second, candidate("b"));
  // The first connection writes again after the second one has, so neither may keep a lock between
  // writes.
  put(first, candidate("c"));
  EXPECT_EQ(load_existing_hashes(first).value().size(), 3u);
}

}  // namespace
}  // namespace ostrel::mcp
