// The log's files: the live file, its rotation into logs/ and the purge of old archives.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <limits>
#include <system_error>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/log/log_redaction.hpp"
#include "infra/log/log_state.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace fs = std::filesystem;

namespace {

// Limit for the message alone; the timestamp and level are put in front afterwards.
constexpr std::size_t kLineMaxChars = 1024;
constexpr std::uint64_t kBytesPerMiB = 1024 * 1024;
// A retention longer than this never deletes anything; it also keeps the
// cut-off arithmetic far from overflow.
constexpr std::int64_t kRetentionDaysWithoutPurge = 365LL * 1'000'000;

// Accepts a whole decimal number or nothing. from_chars takes no leading plus, so one is removed
// first, and a second sign after it is refused: "+5" gives 5, while "+-5", "5MB" and values too
// large for Int give nullopt.
template <typename Int>
std::optional<Int> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format_local_epoch_seconds(std::time_t seconds, const char* format) {
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  char buffer[64];
  // strftime returns 0 when the result does not fit, which gives an empty string, the same as a
  // failed conversion.
  std::size_t size = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, size);
}

std::uint64_t max_file_bytes(LogSettings& settings) {
  // Parsed once and then kept, so the environment is not read for each line. Clearing the settings
  // makes the next use read it again.
  if (!settings.max_file_bytes) {
    settings.max_file_bytes = parse_log_max_file_bytes(environment_value("OSTREL_LOG_MAX_FILE_MB"));
  }
  return *settings.max_file_bytes;
}

std::int64_t retention_days(LogSettings& settings) {
  if (!settings.retention_days) {
    settings.retention_days = parse_log_retention_days(environment_value("OSTREL_LOG_RETENTION_DAYS"));
  }
  return *settings.retention_days;
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Deletes every regular file in `dir` (symbolic links not followed) last
// modified before now minus the retention period, whatever its name.
void purge_archives(const fs::path& dir, SystemTime now, std::int64_t days) {
  if (days >= kRetentionDaysWithoutPurge) return;
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  timespec cutoff{};
  cutoff.tv_sec = static_cast<std::time_t>(since_epoch / 1'000'000'000) - static_cast<std::time_t>(days) * 86'400;
  cutoff.tv_nsec = static_cast<long>(since_epoch % 1'000'000'000);
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder. For
  // -1.5 s the parts are -1 and -500000000, normalised here to -2 and +500000000, as `earlier`
  // needs for its comparison.
  if (cutoff.tv_nsec < 0) {
    cutoff.tv_nsec += 1'000'000'000;
    cutoff.tv_sec -= 1;
  }
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A failed deletion is ignored; the file is considered again at the next purge.
    if (earlier(info.st_mtim, cutoff)) ::unlink(it->path().c_str());
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A write may take only part of the data, so the rest is sent in further rounds. An
    // interrupted call is repeated, and any other error gives up with the part already written
    // left in the file.
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Opens (creating it 0600) the live file for appending; an older file open
// to others is narrowed.
std::optional<OpenLogFile> open_live_file(const fs::path& live) {
  UniqueFd fd{::open(live.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::nullopt;
  // The mask only removes rights: 0644 becomes 0600 and 0444 becomes 0400. Files of another owner
  // are left alone, and a failed change does not stop logging.
  if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) ::fchmod(fd.get(), info.st_mode & 0600);
  // Device and inode are recorded so that later lines can tell whether the path still leads to
  // this file.
  return OpenLogFile{std::move(fd), live, info.st_dev, info.st_ino};
}

}  // namespace

std::uint64_t parse_log_max_file_bytes(const std::optional<std::string>& value) {
  if (!value) return kDefaultLogMaxFileBytes;
  auto mib = parse_decimal<std::uint64_t>(trim_whitespace(*value));
  if (!mib || *mib == 0) return kDefaultLogMaxFileBytes;
  // Saturates instead of wrapping: above 17592186044415 MiB the product would not fit in 64 bits.
  // An ordinary value such as 20 gives 20971520 bytes.
  if (*mib > std::numeric_limits<std::uint64_t>::max() / kBytesPerMiB) return std::numeric_limits<std::uint64_t>::max();
  return *mib * kBytesPerMiB;
}

std::int64_t parse_log_retention_days(const std::optional<std::string>& value) {
  if (!value) return kDefaultLogRetentionDays;
  auto days = parse_decimal<std::int64_t>(trim_whitespace(*value));
  // Zero and negative numbers fall back to the default, so 0 does not switch the purge off.
  if (!days || *days <= 0) return kDefaultLogRetentionDays;
  return *days;
}

std::string format_local_time(SystemTime now, const char* format) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return format_local_epoch_seconds(static_cast<std::time_t>(seconds), format);
}

std::expected<fs::path, std::string> get_archive_dir(const fs::path& root) {
  return ensure_private_dir(root / "logs");
}

std::expected<void, std::string> rotate_file(const fs::path& root, const fs::path& live, std::string_view reason,
                                             SystemTime now) {
  struct stat info {};
  // No live file means nothing to rotate, which counts as success.
  if (::stat(live.c_str(), &info) != 0) return {};
  auto dir = get_archive_dir(root);
  if (!dir) return std::unexpected(dir.error());
  std::string stem = live.stem().string();
  if (stem.empty()) stem = "app";
  // The milliseconds keep two rotations within one second apart; with equal names the rename would
  // replace the earlier archive.
  std::string name = fmt::format("{}-{}-{}-{}.log", stem, format_local_time(now, "%Y%m%d-%H%M%S"), reason,
                                 unix_millis(now));
  std::error_code ec;
  fs::rename(live, *dir / name, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

// The caller must hold the log mutex, and nothing called from here may log, since that would lock
// it again. Each failure on the way drops the line silently.
void write_line_locked(LogState& state, LogSettings& settings, std::string_view level, std::string_view text) {
  SystemTime now = infra::now();
  std::string ts = format_local_time(now, "%Y-%m-%d %H:%M:%S");
  // Settled again with this line's own time, because the profile decides the file name below.
  resolve_log_profile(state, now);
  std::string sanitized = sanitize_text(text, kLineMaxChars);
  if (sanitized.empty()) return;
  std::string line = fmt::format("[{}] [{}] {}\n", ts, level, sanitized);

  auto root = user_data_root_dir();
  if (!root) return;

  std::string name = state.profile == LogProfile::support ? "support.log" : "app.log";
  // After a switch between app.log and support.log the remembered day belongs to the other file,
  // so the new one is judged by its modification time.
  if (name != state.current_file_name) {
    state.current_file_name = name;
    state.current_date.clear();
    state.day_checked = false;
  }
  fs::path live = *root / name;
  std::string today = format_local_time(now, "%Y-%m-%d");

  // One stat per line: the file's age and size, and whether the path still
  // names the file held open (it may have been moved or removed underneath).
  struct stat info {};
  bool exists = ::stat(live.c_str(), &info) == 0;
  // A profile switch changes the path too, so it also closes the old file and leads to another
  // purge.
  if (state.live && state.live->path != live) {
    state.live.reset();
    state.archives_purged = false;  // another user-data root (HOME changed)
  }
  // Without this check, lines would keep going into a file that was moved or deleted.
  if (state.live && (!exists || info.st_dev != state.live->device || info.st_ino != state.live->inode)) {
    state.live.reset();
  }

  bool rotate_for_day = false;
  if (state.day_checked) {
    rotate_for_day = state.current_date != today;
  } else {
    // For the first line the file's last change stands in for the remembered day: a file last
    // written yesterday is archived before today's line goes in.
    rotate_for_day = exists && format_local_epoch_seconds(info.st_mtim.tv_sec, "%Y-%m-%d") != today;
  }
  // Checked before the write: the line that finds the file over the limit starts the next one.
  bool rotate_for_size = !rotate_for_day && exists && static_cast<std::uint64_t>(info.st_size) > max_file_bytes(settings);
  if (rotate_for_day || rotate_for_size) {
    // The handle must go before the rename, or later lines would follow the file into the archive.
    // If rotation fails, this line is dropped and the day marks below stay as they were, so the
    // next line tries again.
    state.live.reset();
    if (!rotate_file(*root, live, rotate_for_day ? "day" : "size", now)) return;
    state.archives_purged = false;
  }
  state.day_checked = true;
  state.current_date = today;

  if (!state.archives_purged) {
    if (auto archive_dir = get_archive_dir(*root)) {
      purge_archives(*archive_dir, now, retention_days(settings));
      // Marked only once the archive directory was available; until then each line tries again.
      state.archives_purged = true;
    }
  }
  if (!state.live) {
    state.live = open_live_file(live);
    if (!state.live) return;
  }
  write_all(state.live->fd.get(), line);
}

}  // namespace ostrel::infra
