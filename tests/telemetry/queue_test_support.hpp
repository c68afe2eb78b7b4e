/*
 * Gives tests a direct view of the queue file, apart from the connection the telemetry code holds,
 * and a short way to build events. Failures to open, prepare or execute are thrown, so a broken
 * setup ends the test instead of passing as an empty result.
 */
#pragma once
// Helpers for tests that look into the queue file with a connection of their own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "infra/sqlite/sqlite_database.hpp"
#include "telemetry/event.hpp"
#include "telemetry/queue.hpp"

namespace ostrel::test {

class RawQueueDb {
 public:
  explicit RawQueueDb(const std::filesystem::path& user_data_root)
      : db_(open_or_throw(user_data_root / "telemetry_queue.sqlite3")) {
    // The queue's own connection may hold a lock at this moment; waiting up to five seconds avoids
    // an immediate busy error.
    db_.set_busy_timeout(std::chrono::seconds(5));
  }

  void exec(const std::string& sql) {
    if (auto done = db_.exec(sql.c_str()); !done) throw std::runtime_error(done.error() + " in " + sql);
  }

  std::string text(const std::string& sql) {
    auto statement = prepared(sql);
    // No row, a failed step and a NULL column all come back as empty text.
    if (statement.step() != SQLITE_ROW) return {};
    return std::string(statement.column_text(0).value_or(""));
  }

  std::int64_t scalar(const std::string& sql) {
    auto statement = prepared(sql);
    // A query without a row gives -1, which no COUNT can return.
    return statement.step() == SQLITE_ROW ? statement.column_int64(0) : -1;
  }

 private:
  static infra::SqliteDatabase open_or_throw(const std::filesystem::path& path) {
    auto db = infra::SqliteDatabase::open(path);
    if (!db) throw std::runtime_error("open failed: " + db.error());
    return std::move(*db);
  }

  infra::SqliteStatement prepared(const std::string& sql) {
    auto statement = db_.prepare(sql);
    if (!statement.ok()) throw std::runtime_error(statement.error() + " in " + sql);
    return statement;
  }

  infra::SqliteDatabase db_;
};

// The number ends up in the property n, which lets a test tell events of the same name apart.
inline telemetry::TelemetryEvent test_event(const std::string& name, int n = 0) {
  return telemetry::new_telemetry_event(name, "dev", "app", std::nullopt, "us", infra::Json{{"n", n}});
}

}  // namespace ostrel::test
