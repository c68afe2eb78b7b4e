#pragma once
// Questions a running request puts to the user: "chat:ask" out, the answer
// back through `submit_ask_response`, the stop or a time-out.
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

// Never yields `cancelled`: a cancelled answer is "E_REQUEST_CANCELLED".
std::expected<app::AskResult, std::string> request_ask_response(ChatApp& app, ChatManager& manager,
                                                                std::string_view request_id,
                                                                std::string_view tool_call_id,
                                                                std::string_view question,
                                                                std::optional<std::vector<app::AskOption>> options,
                                                                std::optional<std::string> kind);

}  // namespace ostrel::chat
