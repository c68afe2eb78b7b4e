#include "chat/scheduler/scheduler_timer.hpp"

#include <algorithm>
#include <mutex>

#include "chat/scheduler/scheduler_launch_agent.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "infra/clock.hpp"
#include "infra/local_zone.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"

#include <fmt/core.h>

namespace ostrel::chat {

namespace {

using namespace std::chrono;

// Recurring slots are due in the first 35 seconds of their minute: one or two
// ticks 30 s apart, the second absorbed by dispatch's de-duplication.
constexpr int recurring_due_seconds = 35;

std::string local_minute_text(sys_seconds now) {
  const LocalFields local = local_fields(now);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:00{}", static_cast<int>(local.date.year()),
                     static_cast<unsigned>(local.date.month()), static_cast<unsigned>(local.date.day()), local.hour,
                     local.minute, format_utc_offset(infra::local_utc_offset(now)));
}

}  // namespace

bool recurring_slot_matches(const ScheduleSpec& schedule, const LocalFields& local) {
  switch (schedule.kind) {
    case ScheduleKind::daily:
      return schedule.minute == local.minute && schedule.hour.value_or(0) == local.hour;
    case ScheduleKind::weekly:
      return schedule.minute == local.minute && schedule.hour.value_or(0) == local.hour && schedule.weekdays &&
             std::ranges::find(*schedule.weekdays, static_cast<std::uint8_t>(local.weekday)) != schedule.weekdays->end();
    case ScheduleKind::hourly:
      return schedule.minute == local.minute;
  }
  return false;
}

std::expected<void, std::string> scheduler_tick(ChatApp& app, SchedulerRuntimeState& runtime) {
  auto tasks = read_scheduler_tasks();
  if (!tasks) return std::unexpected(tasks.error());
  const infra::SystemTime now = infra::now();
  const sys_seconds now_seconds = floor<seconds>(now);
  const LocalFields local = local_fields(now_seconds);
  const std::string scheduled = local_minute_text(now_seconds);
  for (const auto& task : *tasks) {
    if (!task.enabled) continue;
    bool due = false;
    if (!task.one_time_at) {
      due = local.second < recurring_due_seconds && recurring_slot_matches(task.schedule, local);
    } else if (auto instant = infra::parse_rfc3339(*task.one_time_at)) {
      due = duration_cast<seconds>(now - instant->instant).count() >= 0;  // truncated toward zero
    }
    if (!due) continue;
    auto fired = dispatch_task_trigger(app, runtime, task.id, "timer", scheduled);
    if (!fired) infra::log_args("INFO", "[scheduler-timer] failed to trigger task '{}': {}", task.id, fired.error());
    else if (*fired) infra::log_args("INFO", "[scheduler-timer] triggered task '{}' (run={})", task.id, (*fired)->run_id);
  }
  return {};
}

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
