/*
 * Turns a requested trigger time into a UTC instant, shapes that instant and a prompt into a
 * create request, and supplies the scheduler's wording in three languages. The chat tool calls
 * `resolve_one_time_trigger_at_utc` first and hands its result to
 * `build_one_time_chat_task_request`; storing the request is left to `scheduler_create_task_impl`.
 * Local calendar rules come from the scheduler_time functions, so a wall-clock time the zone skips
 * is refused before a request exists. The only shared data is a constant text table, and nothing
 * is kept between calls.
 */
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
#include "infra/local_zone.hpp"

namespace ostrel::chat {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

// Views into string literals, which live as long as the program; `scheduler_copy_text` hands out
// copies. An empty `zh` or `ja` falls back to `en`, so `en` has to be filled.
struct CopyText {
  std::string_view key;
  std::string_view en;
  std::string_view zh;
  std::string_view ja;
};

// Searched from the top, so the first of two equal keys would win. Placeholders are matched
// literally and must be spelled the same in each language.
constexpr CopyText copy_texts[] = {
    {"time_clarification",
     "I couldn't identify a specific future time. Please include both the time and the task in your message; the "
     "assistant will create a structured scheduled task for you.",
     "我还没识别到具体时间，请用明确格式，例如：\n1) 5分钟后执行：整理今天专利申请\n2) 10:30执行：汇总本月新增申请\n3) "
     "明天10点执行：跟进重点专利",
     "具体的な未来の時刻を認識できませんでした。時刻とタスクの両方をメッセージに含めてください。アシスタントが構造化された定時タスク"
     "を作成します。"},
    {"missing_relative_task",
     "Please add the task to run. For example, ask the assistant to remind you in 5 minutes to organize today's patent "
     "application summary.",
     "请补充要执行的任务内容，例如：5分钟后执行：整理今天的专利申请摘要。",
     "実行するタスク内容を追加してください。たとえば、5分後に今日の特許出願サマリーを整理するようアシスタントに依頼してください。"},
    {"missing_absolute_task",
     "Please add the task to run. For example, ask the assistant to schedule tomorrow at 10:30 to summarize today's "
     "new patents.",
     "请补充要执行的任务内容，例如：明天10:30执行：汇总今天新增专利。",
     "実行するタスク内容を追加してください。たとえば、明日10:30に今日追加された特許を要約するようアシスタントに依頼してください。"},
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

// Reads exactly `width` ASCII digits; a sign or a space fails. The caller must ensure that `pos +
// width` lies within the text, and widths of at most 4 keep the int far from overflow. For "07"
// `out` goes 0, 0, 7.
bool read_number(std::string_view text, std::size_t pos, std::size_t width, int& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// A wall-clock reading with no zone attached; it becomes an instant only through
// `resolve_local_datetime`.
struct LocalDateTimeText {
  date::year_month_day date;
  int hour = 0;
  int minute = 0;
};

// "YYYY-MM-DD HH:MM" naming a real calendar date and clock time.
std::optional<LocalDateTimeText> read_local_datetime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // The length test comes first: && stops at the first failure, so the fixed indexes and
  // `read_number` touch only a text of 16 characters.
  const bool shaped = text.size() == 16 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' &&
                      read_number(text, 0, 4, year) && read_number(text, 5, 2, month) &&
                      read_number(text, 8, 2, day) && read_number(text, 11, 2, hour) &&
                      read_number(text, 14, 2, minute);
  if (!shaped || hour > 23 || minute > 59) return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  // Digits in the right places can still name no day: "2025-02-30 10:00" passes the shape test and
  // is refused here, as is month 00 or 13.
  if (!ymd.ok()) return std::nullopt;
  return LocalDateTimeText{.date = ymd, .hour = hour, .minute = minute};
}

}  // namespace

std::expected<SchedulerInstant, std::string> resolve_one_time_trigger_at_utc(
    std::string_view trigger_mode, std::optional<std::int64_t> after_minutes,
    const std::optional<std::string>& local_datetime) {
  const std::string mode = infra::ascii_lowercase(infra::trim_whitespace(trigger_mode));
  // Read once, so the future check, the overflow check and the sum all use the same moment.
  const infra::SystemTime now = infra::now();
  if (mode == "at_local_datetime") {
    if (!local_datetime)
      return std::unexpected(std::string("local_datetime is required when trigger_mode=at_local_datetime"));
    auto wanted = read_local_datetime(infra::trim_whitespace(*local_datetime));
    if (!wanted) return std::unexpected(std::string("local_datetime must be in format YYYY-MM-DD HH:MM"));
    auto local = resolve_local_datetime(wanted->date, wanted->hour, wanted->minute);
    if (!local) return std::unexpected(std::string("local_datetime cannot be resolved in current timezone"));
    // Strictly later than now: at 10:30:20 a request for 10:30 is refused, and 10:31 is the
    // earliest one accepted.
    if (local->instant <= now) return std::unexpected(std::string("local_datetime must be in the future"));
    return floor<seconds>(local->instant);
  }
  if (mode == "after_minutes") {
    if (!after_minutes) return std::unexpected(std::string("after_minutes is required when trigger_mode=after_minutes"));
    if (*after_minutes <= 0) return std::unexpected(std::string("after_minutes must be a positive integer"));
    // The clock counts nanoseconds in 64 bits: refuse any span it cannot add.
    using Ticks = infra::SystemTime::duration;
    constexpr std::int64_t ticks_per_minute = duration_cast<Ticks>(minutes(1)).count();
    // The ticks left before the clock's maximum. Dividing them by the ticks per minute, instead of
    // multiplying the input, keeps the test itself from overflowing; a count that passes makes the
    // product and the sum below fit.
    const std::int64_t headroom = Ticks::max().count() - now.time_since_epoch().count();
    if (*after_minutes > headroom / ticks_per_minute)
      return std::unexpected(std::string("failed to compute trigger time from after_minutes"));
    const infra::SystemTime trigger = now + Ticks(*after_minutes * ticks_per_minute);
    // Rounds up, so the trigger is not earlier than asked: 5 minutes from 10:02:20 is 10:07:20,
    // which becomes 10:08:00.
    const auto rounded = round_up_to_minute_local({.instant = trigger, .offset = infra::local_utc_offset(floor<seconds>(trigger))});
    if (rounded.instant < trigger) return std::unexpected(std::string("failed to compute trigger time from after_minutes"));
    return floor<seconds>(rounded.instant);
  }
  return std::unexpected(
      fmt::format("Unsupported trigger_mode: {}. (expected after_minutes or at_local_datetime)", mode));
}

SchedulerCreateTaskRequest build_one_time_chat_task_request(std::string_view prompt,
                                                            const std::optional<std::string>& name,
                                                            SchedulerInstant instant, std::string_view ui_language,
                                                            std::string_view created_via) {
  std::string task_name = name ? trimmed(*name) : std::string();
  // A blank name counts as none. A given name is kept whole, without the prefix or the
  // 24-character cut.
  if (task_name.empty()) {
    std::string line;
    // Takes the first line with visible text: "\n  Pay rent\nToday" yields an empty line, then
    // "Pay rent". Without a further newline `rest` becomes empty, which ends the loop.
    for (std::string_view rest = prompt; line.empty() && !rest.empty();) {
      const auto end = rest.find('\n');
      line = trimmed(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (line.empty()) line = scheduler_copy_text(ui_language, "default_task_label");
    task_name = "Scheduler - " + infra::truncate_chars(line, 24);
  }
  // The daily schedule needs a local hour and minute, while `one_time_at` carries the exact
  // instant. The timer tick goes by `one_time_at` whenever it is set and does not consult the
  // daily slot.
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
  // The time goes in before the prompt: in the other order, a prompt that itself contains
  // "{display_local}" would have it replaced.
  question = replace_placeholder(std::move(question), "{display_local}", display_local);
  return replace_placeholder(std::move(question), "{prompt}", infra::trim_whitespace(prompt));
}

// The search resumes after the inserted value, so a value that contains the placeholder is not
// expanded again and the loop ends. The placeholder must not be empty, since `find` matches an
// empty text at every position.
std::string replace_placeholder(std::string text, std::string_view placeholder, std::string_view value) {
  for (auto pos = text.find(placeholder); pos != std::string::npos; pos = text.find(placeholder, pos + value.size()))
    text.replace(pos, placeholder.size(), value);
  return text;
}

std::string scheduler_copy_text(std::string_view ui_language, std::string_view key) {
  // Only the bare codes match: " ZH " selects Chinese, but "zh-CN" gets English.
  const std::string language = infra::ascii_lowercase(infra::trim_whitespace(ui_language));
  for (const auto& text : copy_texts) {
    if (text.key != key) continue;
    const std::string_view chosen = language == "zh" ? text.zh : language == "ja" ? text.ja : text.en;
    return std::string(chosen.empty() ? text.en : chosen);
  }
  return {};
}

}  // namespace ostrel::chat
