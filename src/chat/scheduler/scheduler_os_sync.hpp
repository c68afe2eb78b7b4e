#pragma once
// The OS side of the scheduler brought up to date at start-up and after a
// scheduled launch: overdue one-time tasks fire, then the launch agent is
// rewritten for the next due time.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"

namespace ostrel::chat {

// Fires the enabled one-time tasks whose instant has passed ("os_sync_late"),
// then rewrites the launch agent for the list as dispatch left it. The first
// dispatch error is returned at once (the agent is not rewritten).
std::expected<void, std::string> scheduler_sync_os_state_impl(ChatApp& app, SchedulerRuntimeState& runtime);

}  // namespace ostrel::chat
