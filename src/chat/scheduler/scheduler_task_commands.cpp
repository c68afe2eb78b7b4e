/*
 * Creates, changes, enables, deletes and lists tasks, and starts one by hand. Each change checks
 * its input, then under the scheduler lock reads the stored list, edits a copy and saves it; a
 * change that affects when tasks fire first syncs the launch agent to the new list. Keeping the
 * unedited list beside the copy is what allows the agent to be set back when the file write fails.
 * The public functions wrap these steps and broadcast a snapshot once a change is stored and the
 * lock released.
 */
#include "chat/scheduler/scheduler_task_commands.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/core.h>

#include "chat/control_plane/control_plane_broadcast.hpp"
#include "chat/scheduler/scheduler_launch_agent.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "infra/clock.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

using namespace std::chrono;
using Tasks = std::vector<SchedulerTask>;

std::string trimmed_copy(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

// Syncs the agent to `next` when asked (nothing written when that fails),
// writes `next`, and on a failed write syncs the agent back to `stored`.
// The restore's own failure is returned beside the write error.
struct StoreFailure {
  std::string error;
  // Set only when syncing the agent back to the stored list failed as well.
  std::optional<std::string> restore_error;
};

std::expected<void, StoreFailure> store_with_os_sync(const Tasks& stored, const Tasks& next, bool sync_agent) {
  if (sync_agent) {
    // The agent goes first because it can be synced back, while a failure here leaves tasks.json
    // exactly as it was.
    if (auto synced = sync_launch_agent(next); !synced) return std::unexpected(StoreFailure{synced.error(), {}});
  }
  if (auto written = write_tasks_unlocked(next); !written) {
    StoreFailure failure{written.error(), {}};
    // Runs whatever `sync_agent` was, with the list that is still in the file.
    if (auto restored = sync_launch_agent(stored); !restored) failure.restore_error = restored.error();
    return std::unexpected(std::move(failure));
  }
  return {};
}

// Reports the first error alone, for create, update and enable; delete_task_stored calls
// store_with_os_sync directly because it also reports a failed restore.
std::expected<void, std::string> store_ignoring_restore(const Tasks& stored, const Tasks& next, bool sync_agent) {
  auto stored_result = store_with_os_sync(stored, next, sync_agent);
  if (!stored_result) return std::unexpected(std::move(stored_result.error().error));
  return {};
}

// The one-time instant of a task being armed must still lie ahead.
std::expected<void, std::string> check_one_time_armable(const SchedulerTask& task) {
  auto instant = parse_one_time_at(task.one_time_at);
  if (!instant) return std::unexpected(instant.error());
  // `*instant` is the optional and `**instant` the time in it. A task without a one-time instant
  // passes, and one due in the current second is refused.
  if (*instant && **instant <= floor<seconds>(infra::now()))
    return std::unexpected(std::string("Cannot enable one-time task after its scheduled time; create a new task"));
  return {};
}

// Compares what decides when a task fires, so a new name or prompt does not count as a change.
// Both schedules are expected in the form normalize_schedule gives.
bool same_timing(const SchedulerTask& a, const SchedulerTask& b) {
  return a.schedule.kind == b.schedule.kind && a.schedule.hour == b.schedule.hour &&
         a.schedule.minute == b.schedule.minute && a.schedule.weekdays == b.schedule.weekdays &&
         a.one_time_at == b.one_time_at;
}

// The iterator points into `tasks`, so it must not be used after the list grows or loses entries.
Tasks::iterator find_task(Tasks& tasks, std::string_view id) {
  return std::ranges::find_if(tasks, [&](const SchedulerTask& task) { return task.id == id; });
}

// The stored form of a one-time instant, read back as every later reader will.
std::expected<std::optional<std::string>, std::string> canonical_one_time_at(const std::optional<std::string>& given) {
  if (!given || infra::is_all_whitespace(*given)) return std::nullopt;
  auto instant = parse_rfc3339_instant(trimmed_copy(*given));
  if (!instant) return std::unexpected("one_time_at must be RFC3339: " + instant.error());
  // Offset and fraction disappear here: "2025-03-01T09:30:15.5+01:00" is stored as
  // "2025-03-01T08:30:15Z".
  const std::string stored = format_rfc3339_utc(*instant);
  auto read_back = parse_one_time_at(stored);
  if (!read_back) return std::unexpected(read_back.error());
  // The check uses the shortened time, not the given one. At 08:30:15.2 a request for 08:30:15.9
  // has become 08:30:15 and is refused.
  if (!*read_back || **read_back <= floor<seconds>(infra::now()))
    return std::unexpected(std::string("one_time_at must be in the future"));
  return stored;
}

std::expected<SchedulerTask, std::string> create_task_stored(const SchedulerCreateTaskRequest& request) {
  // A given id is cleaned rather than refused, "my task" becoming "my_task"; an absent id, or one
  // with nothing left, gets a generated one.
  std::string id = request.id ? sanitize_task_id(*request.id) : std::string();
  if (id.empty()) id = "task-" + infra::uuid_v4();
  std::string name = trimmed_copy(request.name);
  if (name.empty()) return std::unexpected(std::string("name must not be empty"));
  std::string prompt = trimmed_copy(request.prompt);
  if (prompt.empty()) return std::unexpected(std::string("prompt must not be empty"));
  auto schedule = normalize_schedule(request.schedule);
  if (!schedule) return std::unexpected(schedule.error());
  auto one_time_at = canonical_one_time_at(request.one_time_at);
  if (!one_time_at) return std::unexpected(one_time_at.error());
  std::optional<std::string> created_via;
  if (request.created_via && !infra::is_all_whitespace(*request.created_via)) created_via = trimmed_copy(*request.created_via);

  const bool enabled = request.enabled.value_or(true);
  // One reading of the clock, so that created_at, updated_at and armed_at of a new task are equal.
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

  // Everything that needs no file was checked above, so the lock covers only reading, the
  // duplicate check and saving. Those must stay under one hold, or two requests with the same id
  // could both find it free.
  std::lock_guard lock(scheduler_io_lock());
  auto stored = read_tasks_unlocked();
  if (!stored) return std::unexpected(stored.error());
  if (find_task(*stored, task.id) != stored->end())
    return std::unexpected(fmt::format("Task '{}' already exists", task.id));
  Tasks next = *stored;
  next.push_back(task);
  if (auto saved = store_ignoring_restore(*stored, next, true); !saved) return std::unexpected(saved.error());
  return task;
}

std::expected<SchedulerTask, std::string> update_task_stored(const SchedulerUpdateTaskRequest& request) {
  const std::string id = trimmed_copy(request.id);
  if (id.empty()) return std::unexpected(std::string("id must not be empty"));
  std::lock_guard lock(scheduler_io_lock());
  auto stored = read_tasks_unlocked();
  if (!stored) return std::unexpected(stored.error());
  // Edits go into this copy while `stored` stays as read for a restore. The error returns below
  // simply drop the copy, so a request that fails halfway changes nothing.
  Tasks next = *stored;
  auto task = find_task(next, id);
  if (task == next.end()) return std::unexpected(fmt::format("Task '{}' not found", id));
  // A copy, because `task` is edited in place and the old enabled flag and timing are needed to
  // decide about arming.
  const SchedulerTask before = *task;

  if (request.name) {
    task->name = trimmed_copy(*request.name);
    if (task->name.empty()) return std::unexpected(std::string("name must not be empty"));
  }
  if (request.prompt) {
    task->prompt = trimmed_copy(*request.prompt);
    if (task->prompt.empty()) return std::unexpected(std::string("prompt must not be empty"));
  }
  if (request.schedule) {
    auto schedule = normalize_schedule(*request.schedule);
    if (!schedule) return std::unexpected(schedule.error());
    task->schedule = std::move(*schedule);
  }
  if (request.enabled) task->enabled = *request.enabled;
  const std::string now = now_rfc3339();
  task->updated_at = now;

  bool arming_change = false;
  if (!task->enabled) {
    task->armed_at.reset();
    // A task that was already disabled needs no agent sync, even when its schedule changed.
    arming_change = before.enabled;
  } else if (!before.enabled || !same_timing(before, *task)) {
    // Enabling a task or changing its timing starts a new arming time. Renaming an enabled task,
    // or sending it the schedule it already has, keeps the old one and skips the agent.
    task->armed_at = now;
    arming_change = true;
  }
  // Only arming is checked against the clock, so a task whose one-time instant has passed can
  // still be renamed or disabled.
  if (arming_change && task->enabled) {
    if (auto armable = check_one_time_armable(*task); !armable) return std::unexpected(armable.error());
  }
  const SchedulerTask changed = *task;
  if (auto saved = store_ignoring_restore(*stored, next, arming_change); !saved) return std::unexpected(saved.error());
  return changed;
}

std::expected<SchedulerTask, std::string> set_enabled_stored(std::string_view task_id, bool enabled) {
  const std::string id = trimmed_copy(task_id);
  if (id.empty()) return std::unexpected(std::string("task_id must not be empty"));
  std::lock_guard lock(scheduler_io_lock());
  auto stored = read_tasks_unlocked();
  if (!stored) return std::unexpected(stored.error());
  Tasks next = *stored;
  auto task = find_task(next, id);
  if (task == next.end()) return std::unexpected(fmt::format("Task '{}' not found", id));
  // Must be read before the flag is overwritten; it decides both the arming and the agent sync.
  const bool changed_value = task->enabled != enabled;
  task->enabled = enabled;
  task->updated_at = now_rfc3339();
  if (!enabled) task->armed_at.reset();
  // Enabling a task that is already enabled keeps its armed_at and leaves the agent alone, though
  // updated_at is still stored.
  if (changed_value && enabled) {
    task->armed_at = task->updated_at;
    // On refusal only the copy has been altered; neither the agent nor the file has seen the
    // change.
    if (auto armable = check_one_time_armable(*task); !armable) return std::unexpected(armable.error());
  }
  const SchedulerTask changed = *task;
  if (auto saved = store_ignoring_restore(*stored, next, changed_value); !saved) return std::unexpected(saved.error());
  return changed;
}

std::expected<void, std::string> delete_task_stored(std::string_view task_id) {
  const std::string id = trimmed_copy(task_id);
  if (id.empty()) return std::unexpected(std::string("task_id must not be empty"));
  std::lock_guard lock(scheduler_io_lock());
  auto stored = read_tasks_unlocked();
  if (!stored) return std::unexpected(stored.error());
  Tasks next = *stored;
  // The count of removed entries doubles as the lookup: zero means an unknown id, and nothing is
  // synced or written.
  if (std::erase_if(next, [&](const SchedulerTask& task) { return task.id == id; }) == 0)
    return std::unexpected(fmt::format("Task '{}' not found", id));
  auto saved = store_with_os_sync(*stored, next, true);
  if (saved) return {};
  auto& failure = saved.error();
  if (failure.restore_error)
    return std::unexpected(
        fmt::format("{}; rollback failed to restore scheduler OS state: {}", failure.error, *failure.restore_error));
  return std::unexpected(std::move(failure.error));
}

// The sidebar's counts follow the store at once: every stored change is
// broadcast, after the store's lock is released (the snapshot reads the store).
template <class Result>
Result broadcast_when_stored(ChatApp& app, Result result) {
  // A refused or failed change broadcasts nothing.
  if (result) broadcast_control_plane_snapshot(app);
  return result;
}

}  // namespace

std::expected<SchedulerTask, std::string> scheduler_create_task_impl(ChatApp& app,
                                                                     const SchedulerCreateTaskRequest& request) {
  // The argument is finished before the outer call begins, so the lock taken inside
  // create_task_stored is already released. Broadcasting from within that function would hold the
  // lock while the snapshot tries to read the store.
  return broadcast_when_stored(app, create_task_stored(request));
}

std::expected<SchedulerTask, std::string> scheduler_update_task_impl(ChatApp& app,
                                                                     const SchedulerUpdateTaskRequest& request) {
  return broadcast_when_stored(app, update_task_stored(request));
}

std::expected<SchedulerTask, std::string> scheduler_set_enabled_impl(ChatApp& app, std::string_view task_id,
                                                                     bool enabled) {
  return broadcast_when_stored(app, set_enabled_stored(task_id, enabled));
}

std::expected<void, std::string> scheduler_delete_task_impl(ChatApp& app, std::string_view task_id) {
  return broadcast_when_stored(app, delete_task_stored(task_id));
}

std::expected<Tasks, std::string> scheduler_list_tasks_impl(ChatApp&) {
  auto tasks = read_scheduler_tasks();
  if (!tasks) return tasks;
  // Latest change first, by comparing the time texts: "2025-03-01T08:30:15Z" comes before
  // "2025-03-01T08:30:14Z". Tasks changed in the same second keep their file order.
  std::ranges::stable_sort(*tasks, [](const SchedulerTask& a, const SchedulerTask& b) { return a.updated_at > b.updated_at; });
  return tasks;
}

std::expected<std::optional<SchedulerTriggerPayload>, std::string> scheduler_run_now_impl(
    ChatApp& app, SchedulerRuntimeState& runtime, std::string_view task_id) {
  // The time is cut to the whole minute, so 08:30:47 is passed on as 08:30:00Z and two manual
  // starts within one minute carry the same text. No scheduler lock is taken here.
  const std::string minute = format_rfc3339_utc(floor<minutes>(floor<seconds>(infra::now())));
  return dispatch_task_trigger(app, runtime, task_id, "manual", minute);
}

}  // namespace ostrel::chat
