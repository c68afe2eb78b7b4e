#include "chat/scheduler/scheduler_os_sync.hpp"

#include "chat/scheduler/scheduler_launch_agent.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

using namespace std::chrono;

std::expected<void, std::string> scheduler_sync_os_state_impl(ChatApp& app, SchedulerRuntimeState& runtime) {
  const auto now = floor<seconds>(infra::now());
  auto tasks = read_scheduler_tasks();
  if (!tasks) return std::unexpected(tasks.error());
  std::vector<std::pair<std::string, std::string>> overdue;
  for (const auto& task : *tasks) {
    if (!task.enabled || !task.one_time_at || infra::is_all_whitespace(*task.one_time_at)) continue;
    auto instant = parse_rfc3339_instant(infra::trim_whitespace(*task.one_time_at));
    if (!instant) {
      infra::log_event("WARN", "scheduler.trigger",
                       infra::Json{{"status", "invalid_one_time_at_during_sync"},
                                   {"task_id", task.id},
                                   {"error_code", "invalid one_time_at: " + instant.error()}});
      continue;
    }
    if (*instant <= now) overdue.emplace_back(task.id, format_rfc3339_utc(*instant));
  }
  for (const auto& [id, instant] : overdue) {
    if (auto fired = dispatch_task_trigger(app, runtime, id, "os_sync_late", instant); !fired)
      return std::unexpected(fired.error());
  }
  auto after = read_scheduler_tasks();
  if (!after) return std::unexpected(after.error());
  return sync_launch_agent(*after);
}

}  // namespace ostrel::chat
