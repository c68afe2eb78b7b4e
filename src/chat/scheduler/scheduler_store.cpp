/*
 * Reads and writes the task list and the run records as JSON files, and turns ids, schedules and
 * times into the one form that is stored. Task reads go through a small memory of parsed lists
 * keyed by file version; writes replace the file and leave that memory alone, since the next read
 * looks up the version it then finds. Run records are read afresh each time. The functions that
 * take the lock themselves are thin wrappers over those that expect it to be held.
 */
#include "chat/scheduler/scheduler_store.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/kept_file_readings.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Each character that is not an ASCII letter, digit or "-" becomes one "_"
// (a multi-byte character too).
std::string underscore_foreign_chars(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    // At least 1, so the loop moves on whatever length is reported. A two-byte "é" is consumed
    // whole and gives a single "_".
    const std::size_t length = std::max<std::size_t>(1, infra::utf8_char_length(text, pos));
    out.push_back(length == 1 && is_id_char(text[pos]) ? text[pos] : '_');
    pos += length;
  }
  return out;
}

// `message` is a format text with two places, the folder and then the reason. A folder that
// already exists is a success.
std::expected<void, std::string> ensure_folder(const fs::path& folder, std::string_view message) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format(fmt::runtime(message), folder.string(), ec.message()));
  return {};
}

}  // namespace

std::mutex& scheduler_io_lock() {
  // Not recursive: a thread that holds it must call the _unlocked functions, because
  // read_scheduler_tasks would lock it a second time.
  static std::mutex lock;
  return lock;
}

std::expected<fs::path, std::string> scheduler_dir() {
  auto data = infra::app_data_dir();
  if (!data) return std::unexpected(data.error());
  return *data / "scheduler";
}

namespace {

std::expected<std::vector<SchedulerTask>, std::string> parse_tasks_text(const fs::path& path, const std::string& text) {
  if (infra::is_all_whitespace(text)) return std::vector<SchedulerTask>{};
  if (auto store = infra::read_json_text<SchedulerTasksStore>(text)) return std::move(store->tasks);
  // The older form of the file: a bare array of tasks.
  using TaskList = std::vector<SchedulerTask>;
  // Parsing and conversion are separate steps, so bad JSON and JSON of the wrong shape both end up
  // in `error` and share the message below.
  auto parsed = infra::record_detail::parse_json_text(text, &infra::record_detail::owned_keys<TaskList>());
  std::string error;
  if (parsed) {
    auto tasks = infra::read_json<TaskList>(*parsed);
    if (tasks) return std::move(*tasks);
    error = std::move(tasks.error());
  } else {
    error = std::move(parsed.error());
  }
  return std::unexpected(fmt::format("Failed to parse scheduler tasks {}: {}", path.string(), error));
}

using SharedTasks = std::shared_ptr<const std::vector<SchedulerTask>>;

// The tasks read from a version of tasks.json, so the timer's tick does not
// parse an unchanged file again (guarded by scheduler_io_lock).
infra::KeptFileReadings<SharedTasks>& kept_task_lists() {
  // Allocated once and not freed, so it stays usable while other static objects are destroyed at
  // exit.
  static auto* kept = new infra::KeptFileReadings<SharedTasks>(4);
  return *kept;
}

std::expected<SharedTasks, std::string> read_shared_tasks_unlocked() {
  auto dir = scheduler_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path path = *dir / "tasks.json";
  const std::optional<infra::FileVersion> found = infra::file_version_at(path);
  if (!found) return std::make_shared<const std::vector<SchedulerTask>>();
  // The version is taken before the bytes are read. If the file is replaced in between, the newer
  // text is filed under the older version, and a later lookup by the new version misses and reads
  // again.
  const infra::FileVersion version = *found;
  if (const auto* kept = kept_task_lists().find(version)) return *kept;
  const bool keep = infra::may_keep_reading_of(version);
  auto text = infra::read_own_record_bytes(path);
  if (!text) {
    return std::unexpected(
        fmt::format("Failed to read scheduler tasks {}: {}", path.string(), infra::file_error_text(text.error())));
  }
  auto tasks = parse_tasks_text(path, *text);
  if (!tasks) return std::unexpected(std::move(tasks.error()));
  auto shared = std::make_shared<const std::vector<SchedulerTask>>(std::move(*tasks));
  // Reached only after a successful parse, so a damaged file is tried again on the next call and
  // reports its error again.
  if (keep) kept_task_lists().keep(version, shared);
  return shared;
}

}  // namespace

std::expected<std::vector<SchedulerTask>, std::string> read_tasks_unlocked() {
  auto tasks = read_shared_tasks_unlocked();
  if (!tasks) return std::unexpected(std::move(tasks.error()));
  // Copies the list: callers edit their result, and the kept one is shared with the readers of
  // read_scheduler_tasks_shared.
  return **tasks;
}

std::expected<void, std::string> write_tasks_unlocked(const std::vector<SchedulerTask>& tasks) {
  auto dir = scheduler_dir();
  if (!dir) return std::unexpected(dir.error());
  if (auto made = ensure_folder(*dir, "Failed to create scheduler dir {}: {}"); !made) return made;
  const SchedulerTasksStore store{.version = 1, .tasks = tasks};
  return infra::write_file_atomic(*dir / "tasks.json", scheduler_file_text(store));
}

std::expected<std::vector<SchedulerTask>, std::string> read_scheduler_tasks() {
  std::lock_guard lock(scheduler_io_lock());
  return read_tasks_unlocked();
}

std::expected<std::shared_ptr<const std::vector<SchedulerTask>>, std::string> read_scheduler_tasks_shared() {
  std::lock_guard lock(scheduler_io_lock());
  return read_shared_tasks_unlocked();
}

// Builds the path only and creates no folder. Task "my task" with run "2025-03-01T08:30" gives
// runs/my_task/2025-03-01T08_30.json.
std::expected<fs::path, std::string> scheduler_run_file(std::string_view task_id, std::string_view run_id) {
  auto dir = scheduler_dir();
  if (!dir) return std::unexpected(dir.error());
  fs::path path = *dir / "runs";
  if (auto folder = sanitize_task_id(task_id); !folder.empty()) path /= folder;
  std::string name = underscore_foreign_chars(infra::trim_whitespace(run_id));
  if (name.empty()) name = "run";
  return path / (name + ".json");
}

std::expected<SchedulerRunRecord, std::string> read_run_record_unlocked(std::string_view task_id,
                                                                        std::string_view run_id) {
  auto path = scheduler_run_file(task_id, run_id);
  if (!path) return std::unexpected(path.error());
  auto text = infra::read_own_record_bytes(*path);
  if (!text) {
    return std::unexpected(
        fmt::format("Failed to read scheduler run {}: {}", path->string(), infra::file_error_text(text.error())));
  }
  auto record = infra::read_json_text<SchedulerRunRecord>(*text);
  if (!record) return std::unexpected(fmt::format("Failed to parse scheduler run {}: {}", path->string(), record.error()));
  return std::move(*record);
}

std::expected<void, std::string> write_run_record_unlocked(const SchedulerRunRecord& record) {
  // The path follows from the ids inside the record, so a caller that changes them writes to
  // another file and leaves the first in place.
  auto path = scheduler_run_file(record.task_id, record.run_id);
  if (!path) return std::unexpected(path.error());
  if (auto made = ensure_folder(path->parent_path(), "Failed to create run dir {}: {}"); !made) return made;
  return infra::write_file_atomic(*path, scheduler_file_text(record));
}

std::expected<ScheduleSpec, std::string> normalize_schedule(const ScheduleSpec& schedule) {
  if (schedule.minute > 59) return std::unexpected(std::string("minute must be between 0 and 59"));
  // Starts without hour and weekdays, and each kind adds back what it uses. A daily schedule sent
  // with weekdays is stored without them, so same_timing does not see leftovers as a change.
  ScheduleSpec normal{.kind = schedule.kind, .hour = std::nullopt, .minute = schedule.minute, .weekdays = std::nullopt};
  switch (schedule.kind) {
    case ScheduleKind::hourly:
      return normal;
    case ScheduleKind::daily:
    case ScheduleKind::weekly: {
      const bool daily = schedule.kind == ScheduleKind::daily;
      if (!schedule.hour)
        return std::unexpected(fmt::format("hour is required for {} schedule", daily ? "daily" : "weekly"));
      if (*schedule.hour > 23) return std::unexpected(std::string("hour must be between 0 and 23"));
      normal.hour = schedule.hour;
      if (daily) return normal;
      std::vector<std::uint8_t> days;
      for (std::uint8_t day : schedule.weekdays.value_or(std::vector<std::uint8_t>{})) {
        if (day > 7) return std::unexpected(std::string("weekday must be between 0 and 6 (or 7 for Sunday)"));
        // Sunday may come as 0 or 7 and is stored as 0.
        days.push_back(day == 7 ? 0 : day);
      }
      // Sorting comes first because unique drops only neighbouring duplicates: 7, 1, 0, 1 becomes
      // 0, 1, 0, 1, then 0, 0, 1, 1, and is stored as 0, 1.
      std::sort(days.begin(), days.end());
      days.erase(std::unique(days.begin(), days.end()), days.end());
      // An absent weekday list was read as an empty one above, so it is refused here too.
      if (days.empty()) return std::unexpected(std::string("weekdays must not be empty for weekly schedule"));
      normal.weekdays = std::move(days);
      return normal;
    }
  }
  return normal;
}

std::string sanitize_task_id(std::string_view text) {
  const std::string out = underscore_foreign_chars(infra::trim_whitespace(text));
  const auto first = out.find_first_not_of('_');
  // Nothing but "_" is left, as for "***". The empty result makes create_task_stored generate an
  // id and scheduler_run_file leave out the folder.
  if (first == std::string::npos) return {};
  // For "_a_b_" the first kept index is 1 and the last 3, so three characters remain: "a_b".
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

std::expected<SchedulerInstant, std::string> parse_rfc3339_instant(std::string_view text) {
  auto parsed = infra::parse_rfc3339(text);
  if (!parsed) return std::unexpected(parsed.error());
  return floor<seconds>(parsed->instant);
}

std::string format_rfc3339_utc(SchedulerInstant instant) { return infra::rfc3339_utc_seconds(instant); }

std::expected<std::optional<SchedulerInstant>, std::string> parse_one_time_at(const std::optional<std::string>& text) {
  // No time is a success with an empty optional, so callers test twice: first for an error, then
  // for a value.
  if (!text || infra::is_all_whitespace(*text)) return std::nullopt;
  auto instant = parse_rfc3339_instant(infra::trim_whitespace(*text));
  if (!instant) return std::unexpected("invalid one_time_at: " + instant.error());
  return *instant;
}

// These texts have one fixed layout in UTC, so comparing them as strings orders them by time; the
// task listing relies on that.
std::string now_rfc3339() { return format_rfc3339_utc(floor<seconds>(infra::now())); }

}  // namespace ostrel::chat
