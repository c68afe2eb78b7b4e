/*
 * Moves a fired run through its life: drops its trigger from the in-memory queue, marks its record
 * as running, then records how it ended. Both record steps hold the scheduler lock while they
 * read, change and write the run, and then copy its time and status onto the owning task. The
 * queue has its own mutex, and dropping a trigger touches no file.
 */
#include "chat/scheduler/scheduler_run_commands.hpp"

#include <algorithm>

#include "chat/scheduler/scheduler_store.hpp"
#include "infra/text/user_secrets.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

using namespace std::chrono;

// The task's last-run fields after its run changed; a deleted task is no error.
std::expected<void, std::string> follow_run_on_task(std::string_view task_id, const std::string& at,
                                                    const std::string& status) {
  // The caller holds scheduler_io_lock. The new updated_at also moves the task forward in the
  // order of scheduler_list_tasks_impl.
  auto tasks = read_tasks_unlocked();
  if (!tasks) return std::unexpected(tasks.error());
  auto task = std::ranges::find_if(*tasks, [&](const SchedulerTask& t) { return t.id == task_id; });
  if (task == tasks->end()) return {};
  task->updated_at = now_rfc3339();
  task->last_run_at = at;
  task->last_run_status = status;
  return write_tasks_unlocked(*tasks);
}

std::string finished_status(std::string_view given) {
  const std::string_view word = infra::trim_whitespace(given);
  if (word == "done") return "completed";
  if (word == "error") return "failed";
  if (word.empty()) return "unknown";
  return std::string(word);
}

}  // namespace

// Both words count, since a chat may be checked before or after scheduler_mark_run_started_impl
// turns "queued" into "running".
bool run_status_allows_chat_execution(std::string_view status) { return status == "queued" || status == "running"; }

std::expected<void, std::string> scheduler_ack_trigger_impl(SchedulerRuntimeState& runtime, std::string_view run_id) {
  if (infra::trim_whitespace(run_id).empty()) return std::unexpected(std::string("run_id must not be empty"));
  std::lock_guard lock(runtime.mutex);
  std::erase_if(runtime.pending_triggers, [&](const SchedulerTriggerPayload& payload) { return payload.run_id == run_id; });
  return {};
}

std::expected<void, std::string> scheduler_mark_run_started_impl(const SchedulerMarkRunStartedRequest& request) {
  std::lock_guard lock(scheduler_io_lock());
  auto run = read_run_record_unlocked(request.task_id, request.run_id);
  if (!run) return std::unexpected(run.error());
  // A repeated or late start report succeeds without writing, so it cannot reopen a finished run.
  if (run->status != "queued" || run->finished_at) return {};
  run->status = "running";
  run->request_id = request.request_id;
  run->started_at = now_rfc3339();
  run->error.reset();
  // The run record goes first: if its write fails, the task keeps its earlier last-run fields.
  if (auto written = write_run_record_unlocked(*run); !written) return written;
  return follow_run_on_task(request.task_id, *run->started_at, "running");
}

std::expected<void, std::string> scheduler_finish_run_impl(const SchedulerFinishRunRequest& request) {
  std::lock_guard lock(scheduler_io_lock());
  auto run = read_run_record_unlocked(request.task_id, request.run_id);
  if (!run) return std::unexpected(run.error());
  const std::string finished = now_rfc3339();
  run->status = finished_status(request.status);
  run->finished_at = finished;
  run->error.reset();
  if (request.error && !infra::is_all_whitespace(*request.error))
    run->error = infra::clean_outside_text(infra::trim_whitespace(*request.error));
  if (run->started_at) {
    auto started = parse_rfc3339_instant(*run->started_at);
    auto ended = parse_rfc3339_instant(finished);
    // An end before the start, as after a clock change, is skipped because the unsigned cast would
    // turn it into a huge number. Both times are whole seconds: 08:30:15Z to 08:30:17Z gives 2000.
    if (started && ended && *ended >= *started)
      run->duration_ms = static_cast<std::uint64_t>(duration_cast<milliseconds>(*ended - *started).count());
  }
  if (auto written = write_run_record_unlocked(*run); !written) return written;
  return follow_run_on_task(request.task_id, finished, run->status);
}

}  // namespace ostrel::chat
