#pragma once
// Shared fixture of the log tests: a temporary home, a fresh log state and an
// injectable clock; lines are read back from the files the log writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "support/temp_home.hpp"

namespace ostrel::test {

// The instant of a local calendar time (whatever TZ the process has).
inline infra::SystemTime local_instant(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a line "[ts] [LEVEL] text".
inline std::string line_text(const std::string& line) {
  auto level_end = line.find("] ", line.find("] [") + 3);
  return level_end == std::string::npos ? std::string() : line.substr(level_end + 2);
}

inline void set_mtime(const std::filesystem::path& path, infra::SystemTime t, bool follow_links = true) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, follow_links ? 0 : AT_SYMLINK_NOFOLLOW), 0) << path;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { infra::reset_log_state_for_tests(); }
  void TearDown() override {
    infra::set_clock_for_tests({});
    infra::reset_log_state_for_tests();
  }

  // Applies a setting before the log state is created afresh.
  void set_log_env(const std::string& name, const std::string& value) {
    home.set_env(name, value);
    infra::reset_log_state_for_tests();
  }

  void set_clock(infra::SystemTime t) {
    clock_->store(t.time_since_epoch().count());
    auto clock = clock_;
    infra::set_clock_for_tests([clock] { return infra::SystemTime(infra::SystemTime::duration(clock->load())); });
  }

  std::filesystem::path root() const { return home.user_data_root(); }
  std::filesystem::path app_log() const { return root() / "app.log"; }
  std::filesystem::path support_log() const { return root() / "support.log"; }
  std::filesystem::path logs_dir() const { return root() / "logs"; }

  std::vector<std::string> texts(const std::filesystem::path& file) const {
    std::vector<std::string> out;
    for (const auto& line : read_lines(file)) out.push_back(line_text(line));
    return out;
  }

  std::vector<std::string> archive_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(logs_dir(), ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempHome home;

 private:
  std::shared_ptr<std::atomic<infra::SystemTime::rep>> clock_ = std::make_shared<std::atomic<infra::SystemTime::rep>>(0);
};

}  // namespace ostrel::test
