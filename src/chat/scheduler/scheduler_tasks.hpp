#pragma once
// The scheduler's task list as the chat turn needs it: the task records and
// their file `tasks.json` in the application-data folder's `scheduler` folder,
// creating a task there, building a one-time chat task from a trigger
// instant, and the scheduler's texts shown to the user. Creating writes the
// whole list atomically under one process-wide lock; nothing here syncs an
// operating-system launch agent yet.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "infra/records/record.hpp"

namespace ostrel::chat {

enum class ScheduleKind { daily, weekly, hourly };

}  // namespace ostrel::chat

template <>
struct ostrel::infra::EnumSpelling<ostrel::chat::ScheduleKind> {
  static constexpr std::string_view type_name = "ScheduleKind";
  static constexpr std::array<std::string_view, 3> names{"daily", "weekly", "hourly"};
};

namespace ostrel::chat {

using SchedulerInstant = std::chrono::sys_seconds;

// When a task fires; hour and weekdays are local time, 0 = Sunday.
struct ScheduleSpec {
  ScheduleKind kind = ScheduleKind::daily;
  std::optional<std::uint8_t> hour;
  std::uint8_t minute = 0;
  std::optional<std::vector<std::uint8_t>> weekdays;

  static constexpr infra::RecordForm form{.name = "ScheduleSpec", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    f.optional("hour", r.hour);
    f.required("minute", r.minute);
    f.optional("weekdays", r.weekdays);
  }
};

// One scheduled prompt. Time stamps are RFC 3339 UTC with whole seconds and "Z".
struct SchedulerTask {
  std::string id;
  std::string name;
  std::string prompt;
  ScheduleSpec schedule;
  bool enabled = true;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> armed_at;
  std::optional<std::string> one_time_at;
  std::optional<std::string> created_via;
  std::optional<std::string> last_run_at;
  std::optional<std::string> last_run_status;

  static constexpr infra::RecordForm form{.name = "SchedulerTask", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("name", r.name);
    f.required("prompt", r.prompt);
    f.required("schedule", r.schedule);
    f.required("enabled", r.enabled);
    f.required("created_at", r.created_at);
    f.required("updated_at", r.updated_at);
    f.optional("armed_at", r.armed_at);
    f.optional("one_time_at", r.one_time_at);
    f.optional("created_via", r.created_via);
    f.optional("last_run_at", r.last_run_at);
    f.optional("last_run_status", r.last_run_status);
  }
};

// The document `tasks.json`; `version` is written as 1 and never compared.
struct SchedulerTasksStore {
  std::uint32_t version = 1;
  std::vector<SchedulerTask> tasks;

  static constexpr infra::RecordForm form{.name = "SchedulerTasksStore", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("version", r.version);
    f.required("tasks", r.tasks);
  }
};

struct SchedulerCreateTaskRequest {
  std::optional<std::string> id;
  std::string name;
  std::string prompt;
  ScheduleSpec schedule;
  std::optional<bool> enabled;  // none means enabled
  std::optional<std::string> one_time_at;
  std::optional<std::string> created_via;

  static constexpr infra::RecordForm form{.name = "SchedulerCreateTaskRequest"};
  static void describe(auto& f, auto& r) {
    f.optional("id", r.id);
    f.required("name", r.name);
    f.required("prompt", r.prompt);
    f.required("schedule", r.schedule);
    f.optional("enabled", r.enabled);
    f.optional("one_time_at", r.one_time_at);
    f.optional("created_via", r.created_via);
  }
};

// <application-data folder>/scheduler; not created here.
std::expected<std::filesystem::path, std::string> scheduler_dir();

// The stored tasks in file order: none without a file (or with a blank one);
// the object form or the older bare array. Errors: "Failed to read scheduler
// tasks <path>: <reason>", "Failed to parse scheduler tasks <path>: <reason>".
std::expected<std::vector<SchedulerTask>, std::string> read_scheduler_tasks();

// Validates the request, stores the new task at the end of the list and
// returns it. Errors: "name must not be empty", "prompt must not be empty",
// the schedule checks, "one_time_at must be RFC3339: <reason>", "one_time_at
// must be in the future", "Task '<id>' already exists", the store's errors.
std::expected<SchedulerTask, std::string> scheduler_create_task_impl(ChatApp& app,
                                                                     const SchedulerCreateTaskRequest& request);

// The schedule in its stored shape, or the first failed check ("minute must
// be between 0 and 59", "hour is required for daily schedule", ...).
std::expected<ScheduleSpec, std::string> normalize_schedule(const ScheduleSpec& schedule);

// Trimmed; every character but ASCII letters, digits and "-" becomes "_";
// "_" removed at both ends. May be empty.
std::string sanitize_task_id(std::string_view text);

// An RFC 3339 date-time with "Z" or a numeric offset, fractions dropped.
std::expected<SchedulerInstant, std::string> parse_rfc3339_instant(std::string_view text);
// "2025-03-01T08:30:15Z".
std::string format_rfc3339_utc(SchedulerInstant instant);

// "after_minutes": now plus a positive count of minutes; "at_local_datetime":
// "%Y-%m-%d %H:%M" in the local time zone, in the future. The mode is trimmed
// and compared without ASCII case.
std::expected<SchedulerInstant, std::string> resolve_one_time_trigger_at_utc(
    std::string_view trigger_mode, std::optional<std::int64_t> after_minutes,
    const std::optional<std::string>& local_datetime);

// An enabled one-time task at `instant` (kept daily at its local hour and
// minute), named by `name` or "Scheduler - " and the prompt's first line
// (24 characters, then "...").
SchedulerCreateTaskRequest build_one_time_chat_task_request(std::string_view prompt,
                                                            const std::optional<std::string>& name,
                                                            SchedulerInstant instant, std::string_view ui_language,
                                                            std::string_view created_via);

// `confirm_create_question` with the display time and the trimmed prompt.
std::string build_schedule_confirmation_question(std::string_view ui_language, std::string_view display_local,
                                                 std::string_view prompt);

// The text of `key` in "zh", "ja" or "en" (any other language is English);
// the English text when the language lacks it, empty for an unknown key.
std::string scheduler_copy_text(std::string_view ui_language, std::string_view key);

// Every `placeholder` ("{display_local}") in a scheduler text replaced by `value`.
std::string replace_placeholder(std::string text, std::string_view placeholder, std::string_view value);

}  // namespace ostrel::chat
