#include "chat/scheduler/scheduler_tasks.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "chat/scheduler/scheduler_local_time.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Serialises every read-modify-write of the scheduler's files in this process.
std::mutex& scheduler_io_lock() {
  static std::mutex lock;
  return lock;
}

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

std::string now_rfc3339() { return format_rfc3339_utc(floor<seconds>(infra::now())); }

std::expected<std::vector<SchedulerTask>, std::string> read_tasks_unlocked() {
  auto dir = scheduler_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path path = *dir / "tasks.json";
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return std::vector<SchedulerTask>{};
  auto text = infra::read_file_bytes(path);
  if (!text) {
    return std::unexpected(
        fmt::format("Failed to read scheduler tasks {}: {}", path.string(), std::strerror(text.error())));
  }
  if (infra::is_all_whitespace(*text)) return std::vector<SchedulerTask>{};
  if (auto store = infra::read_json_text<SchedulerTasksStore>(*text)) return std::move(store->tasks);
  // The older form of the file: a bare array of tasks.
  using TaskList = std::vector<SchedulerTask>;
  auto parsed = infra::record_detail::parse_json_text(*text, &infra::record_detail::owned_keys<TaskList>());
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

std::expected<void, std::string> write_tasks_unlocked(const std::vector<SchedulerTask>& tasks) {
  auto dir = scheduler_dir();
  if (!dir) return std::unexpected(dir.error());
  if (auto made = infra::ensure_dir(*dir); !made)
    return std::unexpected(fmt::format("Failed to create scheduler dir {}: {}", dir->string(), made.error()));
  const SchedulerTasksStore store{.version = 1, .tasks = tasks};
  return infra::write_file_atomic(*dir / "tasks.json", infra::json_dump(infra::write_json(store), 2));
}

struct CopyText {
  std::string_view key;
  std::string_view en;
  std::string_view zh;
  std::string_view ja;
};

constexpr CopyText copy_texts[] = {
    {"confirm_create_question", "Create this scheduled task for {display_local}?\n\nTask: {prompt}",
     "要创建这个定时任务吗？执行时间：{display_local}\n\n任务内容：{prompt}",
     "{display_local} にこの定時タスクを作成しますか?\n\nタスク: {prompt}"},
    {"confirm_create_label", "Create scheduled task", "创建定时任务", "定時タスクを作成"},
    {"confirm_skip_label", "Do not create", "不创建", "作成しない"},
    {"schedule_created", "Scheduled task created. It will run at {display_local}.",
     "已创建定时任务，将于 {display_local} 执行。", "定時タスクを作成しました。{display_local} に実行します。"},
    {"schedule_not_created", "No scheduled task was created.", "已取消创建定时任务。",
     "定時タスクは作成されませんでした。"},
    {"default_task_label", "Scheduled task", "定时任务", "定時タスク"},
};

// The instant given, rewritten in the stored form; errors of an unreadable
// or past instant.
std::expected<std::optional<std::string>, std::string> checked_one_time_at(const std::optional<std::string>& given) {
  if (!given || infra::is_all_whitespace(*given)) return std::nullopt;
  auto instant = parse_rfc3339_instant(trimmed(*given));
  if (!instant) return std::unexpected("one_time_at must be RFC3339: " + instant.error());
  if (*instant <= floor<seconds>(infra::now())) return std::unexpected(std::string("one_time_at must be in the future"));
  return format_rfc3339_utc(*instant);
}

}  // namespace

std::expected<fs::path, std::string> scheduler_dir() {
  auto data = infra::app_data_dir();
  if (!data) return std::unexpected(data.error());
  return *data / "scheduler";
}

std::expected<std::vector<SchedulerTask>, std::string> read_scheduler_tasks() {
  std::lock_guard lock(scheduler_io_lock());
  return read_tasks_unlocked();
}

std::expected<ScheduleSpec, std::string> normalize_schedule(const ScheduleSpec& schedule) {
  if (schedule.minute > 59) return std::unexpected(std::string("minute must be between 0 and 59"));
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
        days.push_back(day == 7 ? 0 : day);
      }
      std::sort(days.begin(), days.end());
      days.erase(std::unique(days.begin(), days.end()), days.end());
      if (days.empty()) return std::unexpected(std::string("weekdays must not be empty for weekly schedule"));
      normal.weekdays = std::move(days);
      return normal;
    }
  }
  return normal;
}

std::string sanitize_task_id(std::string_view text) {
  text = infra::trim_whitespace(text);
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = std::max<std::size_t>(1, infra::utf8_char_length(text, pos));
    const char c = text[pos];
    const bool kept = length == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
    out.push_back(kept ? c : '_');
    pos += length;
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

std::expected<SchedulerInstant, std::string> parse_rfc3339_instant(std::string_view text) {
  auto parsed = infra::parse_rfc3339(text);
  if (!parsed) return std::unexpected(parsed.error());
  return floor<seconds>(parsed->instant);
}

std::string format_rfc3339_utc(SchedulerInstant instant) { return infra::rfc3339_utc_seconds(instant); }

std::expected<SchedulerInstant, std::string> resolve_one_time_trigger_at_utc(
    std::string_view trigger_mode, std::optional<std::int64_t> after_minutes,
    const std::optional<std::string>& local_datetime) {
  const std::string mode = infra::ascii_lowercase(infra::trim_whitespace(trigger_mode));
  const auto now = floor<seconds>(infra::now());
  if (mode == "after_minutes") {
    // A century of minutes: far beyond any reminder, well inside the clock's range.
    constexpr std::int64_t most_minutes = 100LL * 366 * 24 * 60;
    if (!after_minutes || *after_minutes <= 0)
      return std::unexpected(std::string("after_minutes must be a positive number for trigger_mode after_minutes"));
    if (*after_minutes > most_minutes) return std::unexpected(std::string("after_minutes is too large"));
    return now + minutes(*after_minutes);
  }
  if (mode == "at_local_datetime") {
    if (!local_datetime || infra::is_all_whitespace(*local_datetime))
      return std::unexpected(std::string("local_datetime is required for trigger_mode at_local_datetime"));
    auto instant = local_datetime_to_instant(trimmed(*local_datetime));
    if (!instant) return std::unexpected(instant.error());
    if (*instant <= now) return std::unexpected(std::string("local_datetime must be in the future"));
    return *instant;
  }
  return std::unexpected(
      fmt::format("Unsupported trigger_mode: {}. (expected after_minutes or at_local_datetime)", trimmed(trigger_mode)));
}

SchedulerCreateTaskRequest build_one_time_chat_task_request(std::string_view prompt,
                                                            const std::optional<std::string>& name,
                                                            SchedulerInstant instant, std::string_view ui_language,
                                                            std::string_view created_via) {
  std::string task_name = name ? trimmed(*name) : std::string();
  if (task_name.empty()) {
    std::string line;
    for (std::string_view rest = prompt; line.empty() && !rest.empty();) {
      const auto end = rest.find('\n');
      line = trimmed(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (line.empty()) line = scheduler_copy_text(ui_language, "default_task_label");
    task_name = "Scheduler - " + infra::truncate_chars(line, 24);
  }
  const LocalClockFields local = local_clock_fields(instant);
  return SchedulerCreateTaskRequest{
      .id = std::nullopt,
      .name = std::move(task_name),
      .prompt = std::string(prompt),
      .schedule = {.kind = ScheduleKind::daily,
                   .hour = static_cast<std::uint8_t>(local.hour),
                   .minute = static_cast<std::uint8_t>(local.minute),
                   .weekdays = std::nullopt},
      .enabled = true,
      .one_time_at = format_rfc3339_utc(instant),
      .created_via = std::string(created_via),
  };
}

std::string build_schedule_confirmation_question(std::string_view ui_language, std::string_view display_local,
                                                 std::string_view prompt) {
  std::string question = scheduler_copy_text(ui_language, "confirm_create_question");
  question = replace_placeholder(std::move(question), "{display_local}", display_local);
  return replace_placeholder(std::move(question), "{prompt}", infra::trim_whitespace(prompt));
}

std::string replace_placeholder(std::string text, std::string_view placeholder, std::string_view value) {
  for (auto pos = text.find(placeholder); pos != std::string::npos; pos = text.find(placeholder, pos + value.size()))
    text.replace(pos, placeholder.size(), value);
  return text;
}

std::string scheduler_copy_text(std::string_view ui_language, std::string_view key) {
  const std::string language = infra::ascii_lowercase(infra::trim_whitespace(ui_language));
  for (const auto& text : copy_texts) {
    if (text.key != key) continue;
    const std::string_view chosen = language == "zh" ? text.zh : language == "ja" ? text.ja : text.en;
    return std::string(chosen.empty() ? text.en : chosen);
  }
  return {};
}

std::expected<SchedulerTask, std::string> scheduler_create_task_impl(ChatApp&,
                                                                     const SchedulerCreateTaskRequest& request) {
  std::string id = request.id ? sanitize_task_id(*request.id) : std::string();
  if (id.empty()) id = "task-" + infra::uuid_v4();
  std::string name = trimmed(request.name);
  if (name.empty()) return std::unexpected(std::string("name must not be empty"));
  std::string prompt = trimmed(request.prompt);
  if (prompt.empty()) return std::unexpected(std::string("prompt must not be empty"));
  auto schedule = normalize_schedule(request.schedule);
  if (!schedule) return std::unexpected(schedule.error());
  auto one_time_at = checked_one_time_at(request.one_time_at);
  if (!one_time_at) return std::unexpected(one_time_at.error());
  std::optional<std::string> created_via;
  if (request.created_via && !infra::is_all_whitespace(*request.created_via)) created_via = trimmed(*request.created_via);

  const bool enabled = request.enabled.value_or(true);
  const std::string now = now_rfc3339();
  SchedulerTask task{.id = std::move(id),
                     .name = std::move(name),
                     .prompt = std::move(prompt),
                     .schedule = std::move(*schedule),
                     .enabled = enabled,
                     .created_at = now,
                     .updated_at = now,
                     .armed_at = enabled ? std::optional<std::string>(now) : std::nullopt,
                     .one_time_at = std::move(*one_time_at),
                     .created_via = std::move(created_via),
                     .last_run_at = std::nullopt,
                     .last_run_status = std::nullopt};

  std::lock_guard lock(scheduler_io_lock());
  auto tasks = read_tasks_unlocked();
  if (!tasks) return std::unexpected(tasks.error());
  if (std::ranges::any_of(*tasks, [&](const SchedulerTask& stored) { return stored.id == task.id; }))
    return std::unexpected(fmt::format("Task '{}' already exists", task.id));
  tasks->push_back(task);
  if (auto written = write_tasks_unlocked(*tasks); !written) return std::unexpected(written.error());
  return task;
}

}  // namespace ostrel::chat
