#include "chat/scheduler/scheduler_launch_args.hpp"

#include <algorithm>

#include "chat/scheduler/scheduler_os_sync.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "chat/scheduler/scheduler_timer.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

using namespace std::chrono;

std::optional<std::string> read_arg(const std::vector<std::string>& arguments, std::string_view name) {
  const auto value_of = [](std::string_view text) -> std::optional<std::string> {
    const std::string_view value = infra::trim_whitespace(text);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == name) return i + 1 < arguments.size() ? value_of(arguments[i + 1]) : std::nullopt;
    if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=')
      return value_of(std::string_view(argument).substr(name.size() + 1));
  }
  return std::nullopt;
}

std::expected<std::optional<SchedulerTriggerPayload>, std::string> process_trigger_args(
    ChatApp& app, SchedulerRuntimeState& runtime, const std::vector<std::string>& arguments) {
  const std::string source = read_arg(arguments, "--scheduled-trigger-source").value_or("launchd");
  const auto ts = read_arg(arguments, "--scheduled-trigger-ts");
  const bool scan = std::ranges::find(arguments, std::string("--scheduled-scan")) != arguments.end();
  const auto task_id = scan ? std::nullopt : read_arg(arguments, "--scheduled-task-id");
  if (!scan && !task_id) return std::nullopt;

  std::optional<SchedulerTriggerPayload> first;
  if (scan) {
    const std::string scheduled = normalize_scheduled_at(ts);
    auto instant = parse_rfc3339_instant(scheduled);
    if (!instant) return std::unexpected("Failed to parse scheduled scan time: " + instant.error());
    if (*instant > floor<seconds>(infra::now()) + seconds(60)) {
      infra::log_event("WARN", "scheduler.trigger",
                       infra::Json{{"status", "ignored_early_scan"}, {"scheduled_at", scheduled}});
    } else {
      const LocalFields local = local_fields(*instant);
      std::vector<std::string> due;
      {
        auto tasks = read_scheduler_tasks();
        if (!tasks) return std::unexpected(tasks.error());
        for (const auto& task : *tasks) {
          if (!task.enabled) continue;
          if (!task.one_time_at) {
            if (recurring_slot_matches(task.schedule, local)) due.push_back(task.id);
          } else if (auto one_time = parse_rfc3339_instant(*task.one_time_at); one_time && *one_time <= *instant) {
            due.push_back(task.id);
          }
        }
      }
      for (const auto& id : due) {
        auto fired = dispatch_task_trigger(app, runtime, id, source, scheduled);
        if (!fired) return std::unexpected(fired.error());
        if (!first && *fired) first = std::move(*fired);
      }
    }
  } else {
    auto fired = dispatch_task_trigger(app, runtime, *task_id, source, ts);
    if (!fired) return std::unexpected(fired.error());
    first = std::move(*fired);
  }

  if (auto synced = scheduler_sync_os_state_impl(app, runtime); !synced) {
    infra::log_event("WARN", "scheduler.os_sync",
                     infra::Json{{"status", "post_trigger_sync_failed"}, {"error_code", synced.error()}});
  }
  return first;
}

std::expected<std::optional<SchedulerTriggerPayload>, std::string> process_startup_args_impl(
    ChatApp& app, SchedulerRuntimeState& runtime, const std::vector<std::string>& own_arguments) {
  return process_trigger_args(app, runtime, own_arguments);
}

}  // namespace ostrel::chat
