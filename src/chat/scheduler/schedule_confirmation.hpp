#pragma once
// Asking the user whether to create the task the scheduler router proposed:
// one question with the options "create" and "skip", answered through the
// request's question exchange (which waits at most 300 seconds and ends
// early when the request is stopped).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ask_result.hpp"
#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/scheduler/scheduler_tasks.hpp"

namespace ostrel::chat {

inline constexpr std::string_view schedule_confirmation_kind = "scheduler_intent_router_confirm";

// The question exchange, `request_ask_response` unless a test answers itself.
using AskUser = std::function<std::expected<app::AskResult, std::string>(
    ChatApp&, ChatManager&, std::string_view request_id, std::string_view tool_call_id, std::string_view question,
    std::optional<std::vector<app::AskOption>> options, std::optional<std::string> kind)>;

// "scheduler-router-confirm-<request id>".
std::string schedule_confirmation_call_id(std::string_view request_id);

// True only for the option "create"; another option, several options or a
// typed answer decline. The exchange's errors ("Ask timed out",
// "E_REQUEST_CANCELLED", ...) are passed on.
std::expected<bool, std::string> confirm_scheduler_router_candidate(ChatApp& app, ChatManager& manager,
                                                                    std::string_view request_id,
                                                                    std::string_view ui_language,
                                                                    std::string_view display_local,
                                                                    const SchedulerCreateTaskRequest& request,
                                                                    const AskUser& ask);

}  // namespace ostrel::chat
