/*
 * Decides whether a chat may go on as a given scheduled run, checking task list, session id and
 * run record under one hold of the scheduler lock, so no other holder changes the files midway.
 * Each failure is a plain false; the error side is not used.
 */
#include "chat/scheduler/scheduler_runs.hpp"

#include <algorithm>

#include "chat/scheduler/scheduler_run_commands.hpp"
#include "chat/scheduler/scheduler_store.hpp"

namespace ostrel::chat {

std::expected<bool, std::string> scheduled_run_execution_context_is_valid(ChatApp&, std::string_view task_id,
                                                                          std::string_view run_id,
                                                                          std::string_view session_id) {
  std::lock_guard lock(scheduler_io_lock());
  // Any file that cannot be read or parsed means the run is not live.
  auto tasks = read_tasks_unlocked();
  if (!tasks || std::ranges::none_of(*tasks, [&](const SchedulerTask& task) { return task.id == task_id; }))
    return false;
  if (session_id != "scheduled::" + std::string(task_id)) return false;
  auto record = read_run_record_unlocked(task_id, run_id);
  // Different ids can share one file, as "a:b" and "a.b" both become a_b.json, so the record's own
  // ids decide.
  if (!record || record->task_id != task_id || record->run_id != run_id) return false;
  if (record->finished_at) return false;
  return run_status_allows_chat_execution(record->status);
}

}  // namespace ostrel::chat
