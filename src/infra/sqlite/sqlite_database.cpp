#include "infra/sqlite/sqlite_database.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "infra/files/confined_open.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

std::string SqliteStatement::error() const { return sqlite3_errmsg(db_); }

bool SqliteStatement::bind(int index, std::int64_t value) {
  return ok() && sqlite3_bind_int64(statement_, index, value) == SQLITE_OK;
}

bool SqliteStatement::bind(int index, std::string_view text) {
  return ok() && sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
                     SQLITE_OK;
}

bool SqliteStatement::bind_blob(int index, std::string_view bytes) {
  // A zero-length blob, never NULL, for empty bytes.
  return ok() && sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                                     SQLITE_TRANSIENT) == SQLITE_OK;
}

int SqliteStatement::step() { return ok() ? sqlite3_step(statement_) : SQLITE_MISUSE; }

bool SqliteStatement::reset() { return ok() && sqlite3_reset(statement_) == SQLITE_OK; }

std::int64_t SqliteStatement::column_int64(int column) const { return sqlite3_column_int64(statement_, column); }

std::optional<std::string_view> SqliteStatement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (!text) return std::nullopt;
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
  return std::string_view(reinterpret_cast<const char*>(text), size);
}

std::optional<std::string_view> SqliteStatement::column_blob(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  const void* bytes = sqlite3_column_blob(statement_, column);
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
  if (!bytes) return std::string_view();
  return std::string_view(static_cast<const char*>(bytes), size);
}

std::expected<SqliteDatabase, std::string> SqliteDatabase::open(const std::filesystem::path& path,
                                                               SqliteOpenOptions options) {
  // A database is the user's alone: a new file is created 0600, one made
  // earlier with more is narrowed, and SQLite gives its journal and WAL files
  // the database file's mode. The file is made without opening it: closing any
  // descriptor of a database file drops the POSIX locks that other connections
  // of this process hold on it.
  if (const std::string& name = path.native(); name != ":memory:" && !name.starts_with("file:")) {
    // The core's own database is a file of its own: a link, FIFO or device
    // standing there is neither followed nor opened.
    if (struct stat info {}; ::lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      return std::unexpected(open_error_text(S_ISLNK(info.st_mode) ? ELOOP : kNotARegularFile));
    (void)::mknod(name.c_str(), S_IFREG | 0600, 0);  // an existing file stays as it is
    for (const char* suffix : {"", "-wal", "-shm"}) narrow_to_private_file(name + suffix);
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (options.uri_names) flags |= SQLITE_OPEN_URI;
  if (options.no_mutex) flags |= SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(std::move(error));
  }
  return SqliteDatabase(db);
}

// close_v2: a statement still alive keeps the connection until it is finalised.
SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

std::expected<void, std::string> SqliteDatabase::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) { return SqliteStatement(db_, sql); }

std::int64_t SqliteDatabase::changes() const { return sqlite3_changes(db_); }

void SqliteDatabase::set_busy_timeout(std::chrono::milliseconds timeout) {
  sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

bool SqliteDatabase::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace ostrel::infra
