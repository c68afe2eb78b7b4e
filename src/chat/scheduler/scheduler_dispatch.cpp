/*
 * Turns a trigger for a task into a stored run and, if the task may run, into a payload for the
 * interface. A trigger first passes the repeat check, then the task is read, judged and updated
 * under the store lock, and last the payload is queued and the event emitted. Ignored triggers
 * also leave a run record and a new last status on the task, but return before the queue. The
 * store lock is released before the runtime mutex is taken again, which keeps the two from being
 * held together.
 */
#include "chat/scheduler/scheduler_dispatch.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "chat/scheduler/scheduler_launch_agent.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "infra/clock.hpp"
#include "infra/hashing.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

using namespace std::chrono;
using infra::Json;

// `word` must be lowercase, since only `source` is folded.
bool is_source(std::string_view source, std::string_view word) {
  return source.size() == word.size() && infra::ascii_lowercase(source) == word;
}

// True when the key was dispatched within the window; otherwise records it.
bool seen_recently(SchedulerRuntimeState& runtime, const std::string& key) {
  const auto now = static_cast<std::int64_t>(infra::now_unix_millis());
  // One lock covers the search and the insertion, so two sources reporting the same key at once
  // cannot both be told it is new.
  std::lock_guard lock(runtime.mutex);
  std::erase_if(runtime.recent_trigger_keys, [&](const auto& entry) {
    // A clock set back would give a negative age; it counts as 0, so the entry stays. An age of
    // exactly 90000 ms is still inside the window, 90001 ms is not.
    const std::int64_t age = now >= entry.second ? now - entry.second : 0;
    return age > trigger_dedup_window_ms;
  });
  if (auto found = runtime.recent_trigger_keys.find(key); found != runtime.recent_trigger_keys.end()) {
    const std::int64_t age = now >= found->second ? now - found->second : 0;
    // A repeat does not renew the stored time, so the window runs from the first sighting.
    if (age <= trigger_dedup_window_ms) return true;
  }
  runtime.recent_trigger_keys[key] = now;
  return false;
}

// Daily and weekly need an hour, and without one no minute is a slot; hourly compares the minute
// alone.
bool is_schedule_slot(const ScheduleSpec& schedule, const LocalFields& local) {
  switch (schedule.kind) {
    case ScheduleKind::daily:
      return schedule.hour && *schedule.hour == local.hour && schedule.minute == local.minute;
    case ScheduleKind::weekly:
      return schedule.hour && *schedule.hour == local.hour && schedule.minute == local.minute && schedule.weekdays &&
             std::ranges::find(*schedule.weekdays, static_cast<std::uint8_t>(local.weekday)) != schedule.weekdays->end();
    case ScheduleKind::hourly:
      return schedule.minute == local.minute;
  }
  return false;
}

}  // namespace

bool should_ignore_activation_slot_trigger(const SchedulerTask& task, std::string_view trigger_source,
                                           std::string_view scheduled_at) {
  // Timer and manual triggers are never held back by this rule.
  if (!is_source(trigger_source, "launchd")) return false;
  if (task.one_time_at) return false;
  auto scheduled = parse_rfc3339_instant(scheduled_at);
  // Times that are missing or cannot be parsed answer false, which lets the trigger go on.
  if (!scheduled || !task.armed_at) return false;
  auto armed = parse_rfc3339_instant(*task.armed_at);
  if (!armed) return false;
  const LocalFields slot = local_fields(*scheduled);
  const LocalFields arming = local_fields(*armed);
  // Compares local time down to the minute and leaves seconds out. A daily 09:00 task armed at
  // 09:00:20 ignores the launch for 09:00 that same day; armed at 08:59 it does not.
  if (slot.date.year() != arming.date.year() || slot.day_of_year != arming.day_of_year || slot.hour != arming.hour ||
      slot.minute != arming.minute)
    return false;
  return is_schedule_slot(task.schedule, slot);
}

std::vector<SchedulerTriggerPayload> snapshot_pending_triggers(SchedulerRuntimeState& runtime) {
  std::lock_guard lock(runtime.mutex);
  return {runtime.pending_triggers.begin(), runtime.pending_triggers.end()};
}

std::expected<std::optional<SchedulerTriggerPayload>, std::string> dispatch_task_trigger(
    ChatApp& app, SchedulerRuntimeState& runtime, std::string_view task_id_text, std::string_view trigger_source,
    const std::optional<std::string>& scheduled_at_text) {
  const std::string task_id(infra::trim_whitespace(task_id_text));
  if (task_id.empty()) return std::unexpected(std::string("task_id must not be empty"));
  const std::string scheduled_at = normalize_scheduled_at(scheduled_at_text);
  // A manual run skips the repeat check and the due check, but a disabled task still refuses it.
  const bool manual = is_source(trigger_source, "manual");

  // The key stays stored whatever follows, so a failed or ignored trigger
  // also blocks its repeats.
  if (!manual && seen_recently(runtime, task_id + "|" + scheduled_at)) {
    infra::log_event("INFO", "scheduler.trigger",
                     Json{{"status", "duplicate"}, {"task_id", task_id}, {"scheduled_at", scheduled_at}});
    return std::nullopt;
  }

  const auto triggered = floor<seconds>(infra::now());
  const std::string triggered_at = format_rfc3339_utc(triggered);
  const std::string run_id = "run-" + infra::uuid_v4();

  SchedulerTriggerPayload payload;
  {
    // Held from reading the tasks to writing them back, so another holder of this lock cannot
    // change the list in between and have its change overwritten.
    std::lock_guard lock(scheduler_io_lock());
    auto tasks = read_tasks_unlocked();
    if (!tasks) return std::unexpected(tasks.error());
    auto task = std::ranges::find_if(*tasks, [&](const SchedulerTask& t) { return t.id == task_id; });
    if (task == tasks->end()) return std::unexpected(fmt::format("Task '{}' not found", task_id));

    // Stays empty for a recurring task and for a time that cannot be parsed; the due check below
    // then does not apply.
    std::optional<SchedulerInstant> due;
    if (task->one_time_at && !infra::is_all_whitespace(*task->one_time_at)) {
      auto parsed = parse_rfc3339_instant(infra::trim_whitespace(*task->one_time_at));
      if (parsed) {
        due = *parsed;
      } else {
        infra::log_event("WARN", "scheduler.trigger",
                         Json{{"status", "invalid_one_time_at"},
                              {"task_id", task->id},
                              {"error_code", "invalid one_time_at: " + parsed.error()}});
      }
    }

    // "queued" is provisional and is replaced if one of the checks below ignores the trigger.
    SchedulerRunRecord run{.run_id = run_id,
                           .task_id = task->id,
                           .task_name = task->name,
                           .trigger_source = std::string(trigger_source),
                           .scheduled_at = scheduled_at,
                           .triggered_at = triggered_at,
                           .status = "queued"};
    // The first reason that applies names the status, so a disabled task that is also not yet due
    // is stored as "ignored_disabled".
    std::optional<std::string> ignored;
    if (!task->enabled) ignored = "ignored_disabled";
    else if (should_ignore_activation_slot_trigger(*task, trigger_source, scheduled_at)) ignored = "ignored_activation_slot";
    else if (due && !manual && triggered < *due) ignored = "ignored_not_due";

    if (ignored) {
      run.status = *ignored;
      // The run record is written before the task list, here as in the queued case; if it fails,
      // the stored tasks remain as they were.
      if (auto written = write_run_record_unlocked(run); !written) return std::unexpected(written.error());
      // Kept before the next line replaces it, because the log entry reports the earlier value.
      const std::string updated_before = task->updated_at;
      task->updated_at = now_rfc3339();
      task->last_run_at = triggered_at;
      task->last_run_status = *ignored;
      if (auto written = write_tasks_unlocked(*tasks); !written) return std::unexpected(written.error());
      Json fields{{"status", *ignored}, {"task_id", task->id}, {"run_id", run_id}};
      if (*ignored == "ignored_activation_slot") fields["updated_at"] = updated_before;
      // `due` is set here, as that status is chosen only when it holds a value.
      if (*ignored == "ignored_not_due") fields["due_at"] = format_rfc3339_utc(*due);
      infra::log_event("WARN", "scheduler.trigger", std::move(fields));
      return std::nullopt;
    }

    if (auto written = write_run_record_unlocked(run); !written) return std::unexpected(written.error());
    task->updated_at = now_rfc3339();
    task->last_run_at = triggered_at;
    task->last_run_status = "queued";
    const bool one_time = task->one_time_at.has_value();
    if (one_time) task->enabled = false;  // fires once
    if (auto written = write_tasks_unlocked(*tasks); !written) return std::unexpected(written.error());
    // The launch timer may still be set for this task, so it is worked out again from the list
    // with the task disabled. A failure is only logged: the run is already stored and must still
    // reach the interface.
    if (one_time) {
      if (auto synced = sync_launch_agent(*tasks); !synced) {
        infra::log_event("WARN", "scheduler.trigger",
                         Json{{"status", "one_time_disable_failed"},
                              {"task_id", task->id},
                              {"run_id", run_id},
                              {"error_code", synced.error()}});
      }
    }
    // Copies what it needs now, since `tasks`, and `task` with it, ends with this block.
    payload = SchedulerTriggerPayload{.run_id = run_id,
                                      .task_id = task->id,
                                      .task_name = task->name,
                                      .prompt = task->prompt,
                                      .trigger_source = std::string(trigger_source),
                                      .scheduled_at = scheduled_at,
                                      .triggered_at = triggered_at};
  }

  {
    std::lock_guard lock(runtime.mutex);
    // Added first and trimmed after, so a full queue of 128 loses its oldest payload and never the
    // new one.
    runtime.pending_triggers.push_back(payload);
    while (runtime.pending_triggers.size() > max_pending_triggers) runtime.pending_triggers.pop_front();
  }
  // The emitter delivers or drops; it reports no failure, so no "emit_failed" path exists.
  app.events.emit(scheduler_trigger_event, infra::write_json(payload));
  infra::log_event("INFO", "scheduler.trigger",
                   Json{{"status", "emitted"},
                        {"task_id", payload.task_id},
                        {"run_id", payload.run_id},
                        {"source", payload.trigger_source}});
  return payload;
}

}  // namespace ostrel::chat
