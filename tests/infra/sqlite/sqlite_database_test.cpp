/*
 * Runs SqliteDatabase against real files in a temporary folder, with a fresh folder and database
 * for each test. `open` and `exec` return results that carry an error text, while `prepare`
 * returns a statement that keeps its own failure for `ok` and `error`. The tests cover binding and
 * reading back, error texts, and paths that `open` must refuse.
 */
#include "infra/sqlite/sqlite_database.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using ostrel::infra::SqliteDatabase;

TEST(SqliteDatabase, BoundValuesAreStoredAsGivenAndReadBack) {
  ostrel::test::TempHome home;
  auto db = SqliteDatabase::open(home.path() / "t.sqlite3");
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT);"));

  // Text that would change the statement if it were pasted into SQL.
  const std::string tricky = "x'); DROP TABLE t; --\xe2\x80\x94";
  // Parameters are numbered from 1, whereas the columns read below are numbered from 0.
  auto insert = db->prepare("INSERT INTO t (id, text) VALUES (?1, ?2)");
  ASSERT_TRUE(insert.bind(1, std::int64_t{7}) && insert.bind(2, tricky));
  EXPECT_EQ(insert.step(), SQLITE_DONE);
  auto null_row = db->prepare("INSERT INTO t (id, text) VALUES (8, NULL)");
  EXPECT_EQ(null_row.step(), SQLITE_DONE);

  auto select = db->prepare("SELECT id, text FROM t ORDER BY id");
  ASSERT_EQ(select.step(), SQLITE_ROW);
  EXPECT_EQ(select.column_int64(0), 7);
  EXPECT_EQ(select.column_text(1), tricky);
  ASSERT_EQ(select.step(), SQLITE_ROW);
  // NULL reads back as an absent value, which keeps it apart from empty text.
  EXPECT_EQ(select.column_text(1), std::nullopt);
  EXPECT_EQ(select.step(), SQLITE_DONE);

  ASSERT_TRUE(db->exec("DELETE FROM t;"));
  // Counts the rows of the latest DELETE: those with ids 7 and 8.
  EXPECT_EQ(db->changes(), 2);
}

TEST(SqliteDatabase, FailuresCarrySqlitesText) {
  ostrel::test::TempHome home;
  auto missing_folder = SqliteDatabase::open(home.path() / "no" / "such" / "t.sqlite3");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error(), "unable to open database file");

  auto db = SqliteDatabase::open(home.path() / "t.sqlite3");
  ASSERT_TRUE(db);
  // The first statement succeeds and the second fails, so the error shows that `exec` goes on past
  // the first semicolon.
  auto exec = db->exec("CREATE TABLE t (a); CREATE TABLE t (a);");
  ASSERT_FALSE(exec);
  EXPECT_EQ(exec.error(), "table t already exists");

  auto bad = db->prepare("SELEC 1");
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("syntax error"), std::string::npos) << bad.error();
  // A statement that failed to prepare can still be called: `bind` reports false and `step` yields
  // no row.
  EXPECT_FALSE(bad.bind(1, std::int64_t{1}));
  EXPECT_NE(bad.step(), SQLITE_ROW);
}

// A database is the core's own file: what stands in its place is neither
// followed nor opened, and the file a link leads to stays as it was.
TEST(SqliteDatabase, ALinkOrFifoInItsPlaceIsRefused) {
  ostrel::test::TempHome home;
  ostrel::test::write_text(home.path() / "elsewhere.sqlite3", "");
  std::filesystem::create_symlink(home.path() / "elsewhere.sqlite3", home.path() / "link.sqlite3");
  // Opening a FIFO can block until its other end is opened, so the refusal has to come from the
  // file's type.
  ASSERT_EQ(::mkfifo((home.path() / "fifo.sqlite3").c_str(), 0600), 0);
  auto linked = SqliteDatabase::open(home.path() / "link.sqlite3");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "a symbolic link, which is not followed");
  // The target began empty, so a size of 0 shows that nothing was written through the link.
  EXPECT_EQ(std::filesystem::file_size(home.path() / "elsewhere.sqlite3"), 0u);
  auto fifo = SqliteDatabase::open(home.path() / "fifo.sqlite3");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), "not a regular file");
}

}  // namespace
