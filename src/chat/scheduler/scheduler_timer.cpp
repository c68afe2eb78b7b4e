#include "chat/scheduler/scheduler_timer.hpp"

#include <algorithm>
#include <mutex>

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
  auto tasks = read_scheduler_tasks_shared();
  if (!tasks) return std::unexpected(tasks.error());
  const infra::SystemTime now = infra::now();
  const sys_seconds now_seconds = floor<seconds>(now);
  const LocalFields local = local_fields(now_seconds);
  const std::string scheduled = local_minute_text(now_seconds);
  for (const auto& task : **tasks) {
    if (!task.enabled) continue;
    bool due = false;
    if (!task.one_time_at) {
      due = local.second < recurring_due_seconds && recurring_slot_matches(task.schedule, local);
    } else if (auto instant = parse_rfc3339_instant(infra::trim_whitespace(*task.one_time_at))) {
      // In whole seconds of now, as dispatch compares: a tick in the second
      // before the instant would record it "not due" and, the minute's key
      // then taken, leave it to fire a minute late.
      due = *instant <= now_seconds;
    }
    if (!due) continue;
    auto fired = dispatch_task_trigger(app, runtime, task.id, "timer", scheduled);
    if (!fired) infra::log_args("INFO", "[scheduler-timer] failed to trigger task '{}': {}", task.id, fired.error());
    else if (*fired) infra::log_args("INFO", "[scheduler-timer] triggered task '{}' (run={})", task.id, (*fired)->run_id);
  }
  return {};
}

}  // namespace ostrel::chat
