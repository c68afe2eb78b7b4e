#include "telemetry/queue.hpp"

#include <sqlite3.h>

#include <fmt/core.h>

#include <mutex>

#include "infra/files/user_data_paths.hpp"
#include "telemetry/owned_mutex.hpp"

namespace ostrel::telemetry {

namespace {

constexpr const char* kFileName = "telemetry_queue.sqlite3";

// synchronous=NORMAL: in WAL mode a commit is still atomic and survives a crash
// of the process; the disk wait moves from every insert to the checkpoints.
constexpr const char* kPragmas =
    "PRAGMA synchronous=NORMAL;"
    "PRAGMA journal_mode=WAL;"
    "PRAGMA busy_timeout=2000;";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS telemetry_queue ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "event_json TEXT NOT NULL,"
    "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),"
    "retry_count INTEGER NOT NULL DEFAULT 0"
    ");"
    "CREATE INDEX IF NOT EXISTS idx_telemetry_queue_created_at "
    "ON telemetry_queue(created_at);";

struct QueueDb {
  OwnedMutex mutex;
  sqlite3* db = nullptr;  // guarded by mutex
};

QueueDb& queue_db() {
  // Never destroyed: threads may still log events while the process exits.
  static QueueDb* cell = new QueueDb();
  return *cell;
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  std::string error() const { return sqlite3_errmsg(db_); }
  sqlite3_stmt* get() const { return stmt_; }

  bool bind(int index, std::int64_t value) {
    return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
  }
  bool bind(int index, const std::string& text) {
    return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
  }
  int step() { return sqlite3_step(stmt_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

std::string exec_error(char* message, sqlite3* db) {
  std::string text = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return text;
}

// Opens the connection when it is not open yet. Called with the lock held; a
// failure leaves nothing behind so the next operation tries again.
std::expected<sqlite3*, std::string> connection(QueueDb& cell) {
  if (cell.db) return cell.db;
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  std::string path = (*root / kFileName).string();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(fmt::format("Failed to open telemetry queue DB: {}", error));
  }
  char* message = nullptr;
  if (sqlite3_exec(db, kPragmas, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = exec_error(message, db);
    sqlite3_close(db);
    return std::unexpected(fmt::format("Failed to set PRAGMA: {}", error));
  }
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = exec_error(message, db);
    sqlite3_close(db);
    return std::unexpected(fmt::format("Failed to create telemetry queue table: {}", error));
  }
  cell.db = db;
  return db;
}

std::expected<void, std::string> enqueue_locked(sqlite3* db, const TelemetryEvent& event) {
  std::string text = stored_event_text(event);
  {
    Statement insert(db, "INSERT INTO telemetry_queue (event_json) VALUES (?1)");
    if (!insert.ok() || !insert.bind(1, text) || insert.step() != SQLITE_DONE) {
      return std::unexpected(fmt::format("Failed to enqueue event: {}", insert.error()));
    }
  }
  std::int64_t count = 0;
  {
    Statement select(db, "SELECT COUNT(*) FROM telemetry_queue");
    if (!select.ok() || select.step() != SQLITE_ROW) {
      return std::unexpected(fmt::format("Failed to count queue: {}", select.error()));
    }
    count = sqlite3_column_int64(select.get(), 0);
  }
  if (count > kQueueMaxRows) {
    Statement trim(db,
                   "DELETE FROM telemetry_queue WHERE id IN ("
                   "SELECT id FROM telemetry_queue ORDER BY id ASC LIMIT ?1"
                   ")");
    if (!trim.ok() || !trim.bind(1, count - kQueueMaxRows) || trim.step() != SQLITE_DONE) {
      return std::unexpected(fmt::format("Failed to trim queue: {}", trim.error()));
    }
  }
  return {};
}

std::string placeholders(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
  return text;
}

// One statement over a list of ids: "<prefix>?,?,...)" with the ids bound in order.
std::expected<void, std::string> run_with_ids(const std::string& prefix,
                                              const std::vector<std::int64_t>& ids,
                                              const char* error_prefix) {
  if (ids.empty()) return {};
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex);
  auto db = connection(cell);
  if (!db) return std::unexpected(db.error());
  Statement statement(*db, prefix + placeholders(ids.size()) + ")");
  bool ok = statement.ok();
  for (std::size_t i = 0; ok && i < ids.size(); ++i) ok = statement.bind(static_cast<int>(i + 1), ids[i]);
  if (!ok || statement.step() != SQLITE_DONE) {
    return std::unexpected(fmt::format("{}: {}", error_prefix, statement.error()));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> enqueue(const TelemetryEvent& event) {
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex);
  auto db = connection(cell);
  if (!db) return std::unexpected(db.error());
  return enqueue_locked(*db, event);
}

std::expected<void, std::string> enqueue_without_blocking(const TelemetryEvent& event,
                                                          std::chrono::milliseconds timeout) {
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex, std::defer_lock);
  if (!lock.try_lock_for(timeout)) return std::unexpected(std::string("telemetry queue is busy"));
  auto db = connection(cell);
  if (!db) return std::unexpected(db.error());
  return enqueue_locked(*db, event);
}

std::expected<std::vector<QueuedEvent>, std::string> dequeue_batch(std::size_t limit) {
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex);
  auto db = connection(cell);
  if (!db) return std::unexpected(db.error());
  Statement select(*db,
                   "SELECT id, event_json FROM telemetry_queue "
                   "WHERE retry_count < ?1 "
                   "ORDER BY id ASC LIMIT ?2");
  if (!select.ok()) return std::unexpected(fmt::format("Failed to prepare dequeue: {}", select.error()));
  if (!select.bind(1, kQueueMaxRetries) || !select.bind(2, static_cast<std::int64_t>(limit))) {
    return std::unexpected(fmt::format("Failed to query queue: {}", select.error()));
  }
  std::vector<QueuedEvent> batch;
  std::vector<std::int64_t> unreadable;
  for (;;) {
    int rc = select.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(fmt::format("Row read error: {}", select.error()));
    std::int64_t id = sqlite3_column_int64(select.get(), 0);
    const unsigned char* raw = sqlite3_column_text(select.get(), 1);
    int size = sqlite3_column_bytes(select.get(), 1);
    auto event = raw ? parse_stored_event(std::string_view(reinterpret_cast<const char*>(raw),
                                                           static_cast<std::size_t>(size)))
                     : std::nullopt;
    if (event) batch.emplace_back(id, std::move(*event));
    else unreadable.push_back(id);
  }
  for (std::int64_t id : unreadable) {
    // A row that is not an event can never be sent; a failed delete is retried next time.
    Statement remove(*db, "DELETE FROM telemetry_queue WHERE id = ?1");
    if (remove.ok() && remove.bind(1, id)) remove.step();
  }
  return batch;
}

std::expected<void, std::string> ack_batch(const std::vector<std::int64_t>& ids) {
  return run_with_ids("DELETE FROM telemetry_queue WHERE id IN (", ids, "Failed to ack batch");
}

std::expected<void, std::string> increment_retry(const std::vector<std::int64_t>& ids) {
  return run_with_ids("UPDATE telemetry_queue SET retry_count = retry_count + 1 WHERE id IN (", ids,
                      "Failed to increment retry");
}

std::expected<std::int64_t, std::string> cleanup_stale() {
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex);
  auto db = connection(cell);
  if (!db) return std::unexpected(db.error());
  std::int64_t removed = 0;
  {
    Statement age(*db, "DELETE FROM telemetry_queue WHERE created_at < datetime('now', ?1)");
    if (!age.ok() || !age.bind(1, fmt::format("-{} days", kQueueStaleDays)) || age.step() != SQLITE_DONE) {
      return std::unexpected(fmt::format("Failed to cleanup stale events: {}", age.error()));
    }
    removed = sqlite3_changes(*db);
  }
  Statement exhausted(*db, "DELETE FROM telemetry_queue WHERE retry_count >= ?1");
  if (exhausted.ok() && exhausted.bind(1, kQueueMaxRetries)) exhausted.step();
  return removed;
}

void close_queue_for_tests() {
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex);
  if (cell.db) sqlite3_close(cell.db);
  cell.db = nullptr;
}

}  // namespace ostrel::telemetry
