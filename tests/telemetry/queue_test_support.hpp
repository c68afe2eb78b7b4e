#pragma once
// Helpers for tests that look into the queue file with a connection of their own.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "telemetry/event.hpp"
#include "telemetry/queue.hpp"

namespace ostrel::test {

class RawQueueDb {
 public:
  explicit RawQueueDb(const std::filesystem::path& user_data_root) {
    std::string path = (user_data_root / "telemetry_queue.sqlite3").string();
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawQueueDb() { sqlite3_close(db_); }
  RawQueueDb(const RawQueueDb&) = delete;
  RawQueueDb& operator=(const RawQueueDb&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(text + " in " + sql);
    }
  }

  std::string text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return value;
  }

  std::int64_t scalar(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
    std::int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

inline telemetry::TelemetryEvent test_event(const std::string& name, int n = 0) {
  return telemetry::new_telemetry_event(name, "dev", "app", std::nullopt, "us", infra::Json{{"n", n}});
}

}  // namespace ostrel::test
