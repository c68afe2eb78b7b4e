#pragma once
// The scheduler's records and their JSON forms: the task with its schedule,
// the task document `tasks.json`, one run record per trigger and the due
// prompt handed to the interface. Three forms share the keys: the file form
// (`scheduler_file_text`: two-space indent, declared key order, no final
// newline), the compact form (`scheduler_compact_text`, command results and
// events) and the value form (`write_json`, the scheduler tool's result).
// Optional keys are left out, never written as null; null reads as absent;
// unknown keys are skipped (and gone after the next write).
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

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

// The default codec, with the range the interface checks a schedule's hour,
// minute or weekdays against (the task checks refuse the rest).
template <std::string_view const& Typescript, std::string_view const& Zod>
struct ScheduleRangeCodec : infra::ValueCodec {
  static constexpr std::string_view typescript = Typescript;
  static constexpr std::string_view zod = Zod;
};
inline constexpr std::string_view schedule_number_type = "number";
inline constexpr std::string_view schedule_numbers_type = "number[]";
inline constexpr std::string_view hour_range = "z.number().check(z.int(), z.gte(0), z.lte(23))";
inline constexpr std::string_view minute_range = "z.number().check(z.int(), z.gte(0), z.lte(59))";
inline constexpr std::string_view weekdays_range = "z.array(z.number().check(z.int(), z.gte(0), z.lte(6)))";

// When a task fires; hour and weekdays are local time, 0 = Sunday.
struct ScheduleSpec {
  ScheduleKind kind = ScheduleKind::daily;
  std::optional<std::uint8_t> hour;
  std::uint8_t minute = 0;
  std::optional<std::vector<std::uint8_t>> weekdays;

  static constexpr infra::RecordForm form{.name = "ScheduleSpec", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    f.optional("hour", r.hour, ScheduleRangeCodec<schedule_number_type, hour_range>{});
    f.required("minute", r.minute, ScheduleRangeCodec<schedule_number_type, minute_range>{});
    f.optional("weekdays", r.weekdays, ScheduleRangeCodec<schedule_numbers_type, weekdays_range>{});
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

// One trigger of a task and what became of it; the file runs/<task>/<run>.json.
struct SchedulerRunRecord {
  std::string run_id;
  std::string task_id;
  std::string task_name;
  std::string trigger_source;
  std::string scheduled_at;
  std::string triggered_at;
  std::string status;
  std::optional<std::string> request_id;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> error;

  static constexpr infra::RecordForm form{.name = "SchedulerRunRecord", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("run_id", r.run_id);
    f.required("task_id", r.task_id);
    f.required("task_name", r.task_name);
    f.required("trigger_source", r.trigger_source);
    f.required("scheduled_at", r.scheduled_at);
    f.required("triggered_at", r.triggered_at);
    f.required("status", r.status);
    f.optional("request_id", r.request_id);
    f.optional("started_at", r.started_at);
    f.optional("finished_at", r.finished_at);
    f.optional("duration_ms", r.duration_ms);
    f.optional("error", r.error);
  }
};

// A due prompt handed to the interface (the "scheduler:trigger" payload and
// the pending-trigger list); only ever written, all seven keys always.
struct SchedulerTriggerPayload {
  std::string run_id;
  std::string task_id;
  std::string task_name;
  std::string prompt;
  std::string trigger_source;
  std::string scheduled_at;
  std::string triggered_at;

  bool operator==(const SchedulerTriggerPayload&) const = default;

  static constexpr infra::RecordForm form{.name = "SchedulerTriggerPayload"};
  static void describe(auto& f, auto& r) {
    f.required("run_id", r.run_id);
    f.required("task_id", r.task_id);
    f.required("task_name", r.task_name);
    f.required("prompt", r.prompt);
    f.required("trigger_source", r.trigger_source);
    f.required("scheduled_at", r.scheduled_at);
    f.required("triggered_at", r.triggered_at);
  }
};

// The file form: the writer's pretty layout with two spaces, no final newline.
template <class Record>
std::string scheduler_file_text(const Record& record) {
  return infra::json_dump(infra::write_json(record), 2);
}

// The compact form: no white space, keys in declared order.
template <class Record>
std::string scheduler_compact_text(const Record& record) {
  return infra::json_dump(infra::write_json(record));
}

}  // namespace ostrel::chat
