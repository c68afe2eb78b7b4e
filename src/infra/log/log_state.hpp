#pragma once
// The logger's process-wide state and the file work done under its lock.
// Internal to the log module; other code uses infra/log.hpp.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/clock.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/log/log.hpp"

namespace ostrel::infra {

// The live file held open for appending between rotations, and which file it
// is, so that one moved or removed underneath is noticed and a new one opened.
struct OpenLogFile {
  UniqueFd fd;
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
};

struct LogState {
  std::string current_date;       // local "%Y-%m-%d" the live file belongs to; empty until known
  std::string current_file_name;  // "app.log" or "support.log"; empty at start
  bool day_checked = false;       // whether current_date is established for current_file_name
  bool archives_purged = false;   // the purge runs once at start, then after each rotation
  std::optional<OpenLogFile> live;
  std::optional<SystemTime> runtime_profile_expires_at;
  LogProfile profile = LogProfile::release;
};

// The two numeric settings, each read from the environment map at first use.
struct LogSettings {
  std::optional<std::uint64_t> max_file_bytes;
  std::optional<std::int64_t> retention_days;
};

inline constexpr std::uint64_t kDefaultLogMaxFileBytes = 10ull * 1024 * 1024;
inline constexpr std::int64_t kDefaultLogRetentionDays = 7;

// OSTREL_LOG_MAX_FILE_MB: trimmed unsigned decimal (leading "+" allowed) times
// 1 MiB; missing, unreadable or 0 gives 10 MiB; a product past 64 bits saturates.
std::uint64_t parse_log_max_file_bytes(const std::optional<std::string>& value);
// OSTREL_LOG_RETENTION_DAYS: trimmed signed decimal; missing, unreadable, 0 or negative gives 7.
std::int64_t parse_log_retention_days(const std::optional<std::string>& value);

// A runtime profile whose time is up falls back to release.
void resolve_log_profile(LogState& state, SystemTime now);

// Sanitises the text and appends one line to the live file, rotating first
// (and purging old archives at start and after a rotation). The file stays
// open between lines. Called with the state's lock held; failures lose the line.
void write_line_locked(LogState& state, LogSettings& settings, std::string_view level, std::string_view text);

// `now` in local time through strftime.
std::string format_local_time(SystemTime now, const char* format);

// <root>/logs, created with its parents; the error is the system's text.
std::expected<std::filesystem::path, std::string> get_archive_dir(const std::filesystem::path& root);

// Moves the live file to logs/<stem>-<local time>-<reason>-<millis>.log; a
// missing live file is success.
std::expected<void, std::string> rotate_file(const std::filesystem::path& root, const std::filesystem::path& live,
                                             std::string_view reason, SystemTime now);

}  // namespace ostrel::infra
