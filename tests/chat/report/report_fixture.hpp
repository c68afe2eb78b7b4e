#pragma once
// What the report tests share: a time zone and a wall clock fixed for the
// test, and session index entries built from local creation times.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "infra/clock.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/session_index.hpp"
#include "runtime/stored_chat_session.hpp"

namespace ostrel::chat::test_support {

// Sets TZ and the clock for the test and puts both back.
struct ReportClock {
  ReportClock(const char* zone, std::uint64_t now_ms) {
    if (const char* old = std::getenv("TZ")) saved = old;
    ::setenv("TZ", zone, 1);
    infra::set_clock_for_tests([now_ms] { return infra::SystemTime(std::chrono::milliseconds(now_ms)); });
  }
  ~ReportClock() {
    infra::set_clock_for_tests({});
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
  }
  ReportClock(const ReportClock&) = delete;
  ReportClock& operator=(const ReportClock&) = delete;
  std::optional<std::string> saved;
};

inline runtime::SessionIndexEntry index_entry(std::string id, std::uint64_t created_ms, std::string title = "T") {
  runtime::SessionIndexEntry entry;
  entry.title = std::move(title);
  entry.id = std::move(id);
  entry.created_at = created_ms;
  entry.updated_at = created_ms;
  return entry;
}

// Stores a chat of (role, content) messages as the session's folder
// `<sessions>/<id>`; `content` is any JSON value.
inline std::filesystem::path store_chat(const std::string& id, const std::string& title, std::uint64_t created_ms,
                                        const std::vector<std::pair<std::string, infra::OrderedJson>>& messages) {
  runtime::StoredChatSession chat{.id = id, .title = title, .created_at = created_ms, .updated_at = created_ms};
  for (const auto& [role, content] : messages) chat.messages.push_back({{"role", role}, {"content", content}});
  const auto folder = *infra::sessions_dir() / id;
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(runtime::write_stored_chat_session(folder / runtime::kChatSessionFileName, chat));
  return folder;
}

}  // namespace ostrel::chat::test_support
