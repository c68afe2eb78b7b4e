#include "telemetry/queue.hpp"

#include <fcntl.h>

#include <fmt/core.h>

#include <mutex>
#include <optional>

#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/sqlite/sqlite_database.hpp"
#include "telemetry/owned_mutex.hpp"

namespace ostrel::telemetry {

namespace {

constexpr const char* kQueueFileName = "telemetry_queue.sqlite3";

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
  std::optional<infra::SqliteDatabase> db;  // guarded by mutex
};

QueueDb& queue_db() {
  // Never destroyed: threads may still log events while the process exits.
  static QueueDb* cell = new QueueDb();
  return *cell;
}

// Opens the connection when it is not open yet. Called with the lock held; a
// failure leaves nothing behind so the next operation tries again.
std::expected<infra::SqliteDatabase*, std::string> connection(QueueDb& cell) {
  if (cell.db) return &*cell.db;
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  std::string path = (*root / kQueueFileName).string();
  // The queue holds e-mail, phone and name while queued: the database's files are private.
  auto db = infra::SqliteDatabase::open(path);
  if (!db) return std::unexpected(fmt::format("Failed to open telemetry queue DB: {}", db.error()));
  if (auto set = db->exec(kPragmas); !set) return std::unexpected(fmt::format("Failed to set PRAGMA: {}", set.error()));
  if (auto made = db->exec(kSchema); !made) {
    return std::unexpected(fmt::format("Failed to create telemetry queue table: {}", made.error()));
  }
  cell.db = std::move(*db);
  return &*cell.db;
}

std::expected<void, std::string> enqueue_locked(infra::SqliteDatabase& db, const TelemetryEvent& event) {
  std::string text = stored_event_text(event);
  {
    auto insert = db.prepare("INSERT INTO telemetry_queue (event_json) VALUES (?1)");
    if (!insert.bind(1, text) || insert.step() != SQLITE_DONE) {
      return std::unexpected(fmt::format("Failed to enqueue event: {}", insert.error()));
    }
  }
  std::int64_t count = 0;
  {
    auto select = db.prepare("SELECT COUNT(*) FROM telemetry_queue");
    if (select.step() != SQLITE_ROW) return std::unexpected(fmt::format("Failed to count queue: {}", select.error()));
    count = select.column_int64(0);
  }
  if (count > kQueueMaxRows) {
    auto trim = db.prepare(
        "DELETE FROM telemetry_queue WHERE id IN ("
        "SELECT id FROM telemetry_queue ORDER BY id ASC LIMIT ?1"
        ")");
    if (!trim.bind(1, count - kQueueMaxRows) || trim.step() != SQLITE_DONE) {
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
  auto statement = (*db)->prepare(prefix + placeholders(ids.size()) + ")");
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
  return enqueue_locked(**db, event);
}

std::expected<void, std::string> enqueue_without_blocking(const TelemetryEvent& event,
                                                          std::chrono::milliseconds timeout) {
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex, std::defer_lock);
  if (!lock.try_lock_for(timeout)) return std::unexpected(std::string("telemetry queue is busy"));
  auto db = connection(cell);
  if (!db) return std::unexpected(db.error());
  return enqueue_locked(**db, event);
}

std::expected<std::vector<QueuedEvent>, std::string> dequeue_batch(std::size_t limit) {
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex);
  auto db = connection(cell);
  if (!db) return std::unexpected(db.error());
  auto select = (*db)->prepare(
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
    std::int64_t id = select.column_int64(0);
    auto text = select.column_text(1);
    auto event = text ? parse_stored_event(*text) : std::nullopt;
    if (event) batch.emplace_back(id, std::move(*event));
    else unreadable.push_back(id);
  }
  for (std::int64_t id : unreadable) {
    // A row that is not an event can never be sent; a failed delete is retried next time.
    auto remove = (*db)->prepare("DELETE FROM telemetry_queue WHERE id = ?1");
    if (remove.bind(1, id)) remove.step();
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
    auto age = (*db)->prepare("DELETE FROM telemetry_queue WHERE created_at < datetime('now', ?1)");
    if (!age.bind(1, fmt::format("-{} days", kQueueStaleDays)) || age.step() != SQLITE_DONE) {
      return std::unexpected(fmt::format("Failed to cleanup stale events: {}", age.error()));
    }
    removed = (*db)->changes();
  }
  auto exhausted = (*db)->prepare("DELETE FROM telemetry_queue WHERE retry_count >= ?1");
  if (exhausted.bind(1, kQueueMaxRetries)) exhausted.step();
  return removed;
}

void close_queue_for_tests() {
  auto& cell = queue_db();
  std::unique_lock lock(cell.mutex);
  cell.db.reset();
}

}  // namespace ostrel::telemetry
