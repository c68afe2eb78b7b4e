#pragma once
// Every way of firing a task ends here: the 30-second timer, a scheduled
// launch's arguments, run-now and the start-up catch-up of overdue one-time
// tasks. A trigger is de-duplicated (one run per task and scheduled minute
// whichever source reports it, 90 s of memory), recorded as a run, and, when
// the task may run, queued for the interface and emitted as
// "scheduler:trigger". The queue lives in memory only, holds at most 128
// payloads (oldest dropped first) and keeps each until the interface
// acknowledges its run.
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/scheduler/scheduler_records.hpp"

namespace ostrel::chat {

inline constexpr std::size_t max_pending_triggers = 128;
inline constexpr std::int64_t trigger_dedup_window_ms = 90'000;
inline constexpr std::string_view scheduler_trigger_event = "scheduler:trigger";

// Application-managed. Its mutex is never held together with the store's lock.
struct SchedulerRuntimeState {
  std::mutex mutex;
  std::deque<SchedulerTriggerPayload> pending_triggers;
  // "task id|scheduled_at" -> when it was last dispatched (Unix ms).
  std::map<std::string, std::int64_t> recent_trigger_keys;
};

// The payload when the trigger was queued; none for a duplicate or an
// ignored run (disabled, the arming minute, a one-time task not yet due).
// Errors: "task_id must not be empty", "Task '<id>' not found", the store's.
std::expected<std::optional<SchedulerTriggerPayload>, std::string> dispatch_task_trigger(
    ChatApp& app, SchedulerRuntimeState& runtime, std::string_view task_id, std::string_view trigger_source,
    const std::optional<std::string>& scheduled_at);

// A launchd launch in the very local minute the recurring task was armed, when
// that minute is one of its slots.
bool should_ignore_activation_slot_trigger(const SchedulerTask& task, std::string_view trigger_source,
                                           std::string_view scheduled_at);

// Copies, oldest first.
std::vector<SchedulerTriggerPayload> snapshot_pending_triggers(SchedulerRuntimeState& runtime);

}  // namespace ostrel::chat
