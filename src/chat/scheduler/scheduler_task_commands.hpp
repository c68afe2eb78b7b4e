#pragma once
// The task commands: create, update, enable or disable, delete, list and run
// now. Each change is one read-modify-write of `tasks.json` under the store's
// lock, with the launch agent brought in line with the new list before the
// list is stored: a failing agent leaves `tasks.json` as it was, and a failed
// write puts the agent back to the stored list. Requests are checked before
// the lock is taken and before any file or agent changes. A stored change is
// followed by the application's control-plane broadcast.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"
#include "chat/scheduler/scheduler_records.hpp"
#include "infra/records/record.hpp"

namespace ostrel::chat {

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

struct SchedulerUpdateTaskRequest {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> prompt;
  std::optional<ScheduleSpec> schedule;
  std::optional<bool> enabled;

  static constexpr infra::RecordForm form{.name = "SchedulerUpdateTaskRequest"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.optional("name", r.name);
    f.optional("prompt", r.prompt);
    f.optional("schedule", r.schedule);
    f.optional("enabled", r.enabled);
  }
};

// Appends the new task and syncs the agent. Errors: "name must not be empty",
// "prompt must not be empty", the schedule checks, "one_time_at must be
// RFC3339: <reason>", "one_time_at must be in the future", "Task '<id>'
// already exists", the store's and the agent's.
std::expected<SchedulerTask, std::string> scheduler_create_task_impl(ChatApp& app,
                                                                     const SchedulerCreateTaskRequest& request);

// The id is trimmed, not cleaned. The agent is synced only when the task is
// armed or disarmed. Errors: "id must not be empty", "Task '<id>' not found",
// "Cannot enable one-time task after its scheduled time; create a new task".
std::expected<SchedulerTask, std::string> scheduler_update_task_impl(ChatApp& app,
                                                                     const SchedulerUpdateTaskRequest& request);

std::expected<SchedulerTask, std::string> scheduler_set_enabled_impl(ChatApp& app, std::string_view task_id,
                                                                     bool enabled);

// Removes every task of that id (its run records stay). When the write fails
// and the agent cannot be put back either: "<write error>; rollback failed to
// restore scheduler OS state: <agent error>".
std::expected<void, std::string> scheduler_delete_task_impl(ChatApp& app, std::string_view task_id);

// Newest `updated_at` first; equal ones keep their file order.
std::expected<std::vector<SchedulerTask>, std::string> scheduler_list_tasks_impl(ChatApp& app);

// A "manual" trigger for the current UTC minute.
std::expected<std::optional<SchedulerTriggerPayload>, std::string> scheduler_run_now_impl(
    ChatApp& app, SchedulerRuntimeState& runtime, std::string_view task_id);

}  // namespace ostrel::chat
