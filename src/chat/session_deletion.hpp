#pragma once
// Deleting a session: first everything it started stops, as a stop of its
// chat does, then its local content goes (its folders, its live state, the
// approvals remembered for it and its index entry).
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_manager.hpp"

namespace ostrel::chat {

// How long a delete waits for the session's turn to end once it was stopped.
std::chrono::milliseconds session_turn_stop_wait();

// Answers the removed folders (ascending path order).
std::expected<std::vector<std::string>, std::string> delete_session_local_content_impl(const ChatManager& manager,
                                                                                       std::string_view session_id);

// The commands `delete_chat_session` (the approvals remembered for the
// session stay) and `delete_session_local_content`. Before anything is
// deleted, the session's running request is stopped and awaited (its tool
// calls, the processes they started included, end with it, and the
// request's own last writes are done before its folder goes), then its
// background commands are stopped and its MCP connections closed; while the
// delete runs, no request of the session is admitted. When the request does
// not end within session_turn_stop_wait, or the commands cannot be stopped,
// the command fails and nothing is deleted.
std::expected<std::vector<std::string>, std::string> delete_chat_session_command(ChatManager& manager,
                                                                                 std::string_view session_id);
std::expected<std::vector<std::string>, std::string> delete_session_local_content_command(
    ChatManager& manager, std::string_view session_id);

}  // namespace ostrel::chat
