#pragma once
// The arguments of a scheduled launch: the systemd timer's own, or a second
// launch handed over to the running instance.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"

namespace ostrel::chat {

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
