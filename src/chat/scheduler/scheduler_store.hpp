#pragma once
// The one way into the scheduler folder (<application-data folder>/scheduler):
// `tasks.json` and runs/<task id>/<run id>.json, each replaced atomically
// (a hidden temporary file, synced, renamed), and the checks every task change
// runs before it stores anything. Every read and write happens under
// `scheduler_io_lock()`; the `_unlocked` functions expect the caller to hold it
// across its whole read-modify-write.
#include <chrono>
#include <expected>
#include <memory>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/scheduler/scheduler_records.hpp"

namespace ostrel::chat {

using SchedulerInstant = std::chrono::sys_seconds;

// Serialises every access to the scheduler folder in this process (only one
// instance runs; a second launch hands its arguments over).
std::mutex& scheduler_io_lock();

// <application-data folder>/scheduler; not created here.
std::expected<std::filesystem::path, std::string> scheduler_dir();

// The stored tasks in file order: none without a file or with a blank one;
// the object form or the older bare array. Errors: "Failed to read scheduler
// tasks <path>: <reason>", "Failed to parse scheduler tasks <path>: <reason of
// the bare-array attempt>". A damaged file is never read as an empty list.
// What was read is kept by the file's version (infra/files/kept_file_readings.hpp),
// so an unchanged file is stat'ed, not read and parsed again.
std::expected<std::vector<SchedulerTask>, std::string> read_tasks_unlocked();
// {"version": 1, "tasks": [...]} in the file form. Errors: "Failed to create
// scheduler dir <dir>: <reason>", the atomic writer's.
std::expected<void, std::string> write_tasks_unlocked(const std::vector<SchedulerTask>& tasks);

// read_tasks_unlocked under the lock.
std::expected<std::vector<SchedulerTask>, std::string> read_scheduler_tasks();
// The same tasks without a copy, for a reader that only looks (the timer's tick).
std::expected<std::shared_ptr<const std::vector<SchedulerTask>>, std::string> read_scheduler_tasks_shared();

// runs/<sanitised task id>/<run name>.json. The run name is the trimmed run id
// with every character but ASCII letters, digits and "-" made "_" ("run" when
// empty); a task id that sanitises to nothing adds no folder level.
std::expected<std::filesystem::path, std::string> scheduler_run_file(std::string_view task_id,
                                                                     std::string_view run_id);
// Errors: "Failed to read scheduler run <path>: <reason>" (a missing file
// too), "Failed to parse scheduler run <path>: <reason>".
std::expected<SchedulerRunRecord, std::string> read_run_record_unlocked(std::string_view task_id,
                                                                        std::string_view run_id);
// The file named by the record's task and run ids. Errors: "Failed to create
// run dir <dir>: <reason>", the atomic writer's.
std::expected<void, std::string> write_run_record_unlocked(const SchedulerRunRecord& record);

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

// None for an absent or blank text; else the trimmed text as an RFC 3339
// instant in UTC, or "invalid one_time_at: <reason>".
std::expected<std::optional<SchedulerInstant>, std::string> parse_one_time_at(
    const std::optional<std::string>& text);

// The clock's current time in UTC, whole seconds, "Z".
std::string now_rfc3339();

}  // namespace ostrel::chat
