#pragma once
// Scheduled tasks firing on their own: the 30-second tick while the
// application runs, the arguments of a scheduled launch (the systemd timer's,
// or a second launch handed over to the running instance), and the OS state
// sync that fires overdue one-time tasks and re-arms the timer. All of them
// end in `dispatch_task_trigger`, whose de-duplication makes the tick and a
// launch agree on one run per slot.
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

// Fires the enabled one-time tasks whose instant has passed ("os_sync_late"),
// then rewrites the launch agent for the list as dispatch left it. The first
// dispatch error is returned at once (the agent is not rewritten).
std::expected<void, std::string> scheduler_sync_os_state_impl(ChatApp& app, SchedulerRuntimeState& runtime);

// "--name=value" or "--name value" (the value trimmed; blank or missing: none).
std::optional<std::string> read_arg(const std::vector<std::string>& arguments, std::string_view name);

// A launch's arguments: "--scheduled-scan" fires every task due at
// "--scheduled-trigger-ts" (a scan more than 60 s early fires nothing);
// otherwise "--scheduled-task-id" fires that task; otherwise nothing happens.
// After a scan or a single task the OS state is synced. The first payload
// dispatched, if any.
std::expected<std::optional<SchedulerTriggerPayload>, std::string> process_trigger_args(
    ChatApp& app, SchedulerRuntimeState& runtime, const std::vector<std::string>& arguments);

// The same over this process's own command line, at start-up.
std::expected<std::optional<SchedulerTriggerPayload>, std::string> process_startup_args_impl(
    ChatApp& app, SchedulerRuntimeState& runtime, const std::vector<std::string>& own_arguments);

}  // namespace ostrel::chat
