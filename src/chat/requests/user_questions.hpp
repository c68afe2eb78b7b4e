#pragma once
// Questions a running request puts to the user: "chat:ask" out, the answer
// back through `submit_ask_response`, the stop or a time-out. A verified
// scheduled run is never asked: it gets a fixed free-text answer at once.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ask_result.hpp"
#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"

namespace ostrel::chat {

// How long a question or an approval waits for the user.
inline constexpr std::chrono::seconds user_response_wait_limit{300};

inline constexpr std::string_view unattended_ask_answer =
    "This scheduled task is running unattended. Continue without asking the user; make a reasonable choice based "
    "on the task instructions and available context.";

// Never yields `cancelled`: a cancelled answer is "E_REQUEST_CANCELLED".
std::expected<app::AskResult, std::string> request_ask_response(ChatApp& app, ChatManager& manager,
                                                                std::string_view request_id,
                                                                std::string_view tool_call_id,
                                                                std::string_view question,
                                                                std::optional<std::vector<app::AskOption>> options,
                                                                std::optional<std::string> kind);

// Hands the user's answer to the waiting question; "No pending ask for
// request <r> tool_call_id <t>" when none waits under that key.
std::expected<void, std::string> submit_ask_response_impl(ChatManager& manager,
                                                          const std::optional<std::string>& request_id,
                                                          std::string_view tool_call_id, app::AskResult result);

}  // namespace ostrel::chat
