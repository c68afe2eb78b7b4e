#pragma once
// The bodies of the request commands: `start_chat` admits a request and
// hands it to its own worker thread, `stop_chat` cancels it, and
// `get_running_requests` lists the running ones with their open question or
// approval.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_events.hpp"
#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/requests/chat_worker.hpp"

namespace ostrel::chat {

// Answers the request id at once; the turn runs on a worker thread that
// nobody joins (the shutdown stops it like a stop_chat). A request without an
// id gets a fresh UUID, one without a session runs in a session of its id.
std::expected<std::string, std::string> start_chat_impl(ChatApp app, ChatManager& manager, app::ChatRequest request,
                                                        ChatTurnRunner turn = {});

// Marks the id stopped (running or not) and cancels its token when it has one.
void stop_chat_impl(ChatManager& manager, std::string_view request_id);

// In no particular order.
std::vector<app::RunningRequestSnapshot> get_running_requests_impl(ChatManager& manager);

}  // namespace ostrel::chat
