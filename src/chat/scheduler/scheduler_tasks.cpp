#include "chat/scheduler/scheduler_tasks.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_time.hpp"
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

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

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

bool read_number(std::string_view text, std::size_t pos, std::size_t width, int& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DD HH:MM" as local time.
std::expected<SchedulerInstant, std::string> read_local_datetime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  const bool shaped = text.size() == 16 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' &&
                      read_number(text, 0, 4, year) && read_number(text, 5, 2, month) &&
                      read_number(text, 8, 2, day) && read_number(text, 11, 2, hour) &&
                      read_number(text, 14, 2, minute);
  if (!shaped) return std::unexpected(fmt::format("local_datetime must be in YYYY-MM-DD HH:MM format: {}", text));
  auto local = resolve_local_datetime(
      date::year_month_day{date::year{year}, date::month{static_cast<unsigned>(month)}, date::day{static_cast<unsigned>(day)}},
      hour, minute);
  if (!local) return std::unexpected(fmt::format("local_datetime does not exist in the local time zone: {}", text));
  return floor<seconds>(local->instant);
}

}  // namespace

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
    auto instant = read_local_datetime(trimmed(*local_datetime));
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
  const LocalFields local = local_fields(instant);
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

}  // namespace ostrel::chat
