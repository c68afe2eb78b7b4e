#pragma once
// A SQLite connection and its prepared statements, each closed by its owner.
// Values always reach SQL as bound parameters; `exec` takes fixed text only
// (pragmas, schema). Not thread-safe: the owner serialises the use of one
// connection and of its statements.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

class SqliteStatement {
 public:
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Whether the text was prepared; error() says why not.
  bool ok() const { return statement_ != nullptr; }
  // The connection's latest error text.
  std::string error() const;

  // Parameters count from 1. False when the value could not be bound.
  bool bind(int index, std::int64_t value);
  bool bind(int index, std::string_view text);
  bool bind_blob(int index, std::string_view bytes);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Rewinds the statement so it can be bound and stepped again.
  bool reset();

  // Columns of the current row count from 0.
  std::int64_t column_int64(int column) const;
  // None for NULL.
  std::optional<std::string_view> column_text(int column) const;
  // The bytes of a blob (or of any other value in its text form); none for NULL.
  std::optional<std::string_view> column_blob(int column) const;

 private:
  friend class SqliteDatabase;
  SqliteStatement(sqlite3* db, std::string_view sql);

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

struct SqliteOpenOptions {
  bool uri_names = false;  // "file:" names are read as URIs
  bool no_mutex = false;   // no per-connection mutex: one thread at a time uses it
};

class SqliteDatabase {
 public:
  // Opens the file for reading and writing, creating it when missing.
  static std::expected<SqliteDatabase, std::string> open(const std::filesystem::path& path,
                                                         SqliteOpenOptions options = {});

  ~SqliteDatabase();
  SqliteDatabase(SqliteDatabase&& other) noexcept;
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs fixed SQL text (one or more statements); the error is SQLite's text.
  std::expected<void, std::string> exec(const char* sql);
  SqliteStatement prepare(std::string_view sql);
  // Rows changed by the latest INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // How long a statement waits for another connection's lock before failing.
  void set_busy_timeout(std::chrono::milliseconds timeout);
  // Whether a transaction is open (the connection is not in autocommit mode).
  bool in_transaction() const;

 private:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace ostrel::infra
