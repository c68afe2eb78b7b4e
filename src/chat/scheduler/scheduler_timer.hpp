#pragma once
// The in-app timer's tick, every 30 seconds while the application runs. It
// ends in `dispatch_task_trigger`, whose de-duplication makes the tick and a
// scheduled launch (scheduler_launch_args.hpp) agree on one run per slot.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"
#include "chat/scheduler/scheduler_time.hpp"

namespace ostrel::chat {

// Whether a recurring schedule has a slot at this local minute (an absent
// hour counts as 0; weekdays 0 = Sunday).
bool recurring_slot_matches(const ScheduleSpec& schedule, const LocalFields& local);

// One timer pass: every enabled task due in the current local minute
// (recurring ones in its first 35 seconds, one-time ones from their instant
// on) is dispatched with the source "timer". A dispatch error is logged and
// the pass goes on; only an unreadable task list fails it.
std::expected<void, std::string> scheduler_tick(ChatApp& app, SchedulerRuntimeState& runtime);

}  // namespace ostrel::chat
