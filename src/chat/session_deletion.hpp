#pragma once
// Deleting a session's local content: its folders, its live state, the
// approvals remembered for it and its index entry.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_manager.hpp"

namespace ostrel::chat {

// Answers the removed folders (ascending path order).
std::expected<std::vector<std::string>, std::string> delete_session_local_content_impl(const ChatManager& manager,
                                                                                       std::string_view session_id);

// The command: the session's background processes are stopped first; when
// that fails nothing is deleted.
std::expected<std::vector<std::string>, std::string> delete_session_local_content_command(
    const ChatManager& manager, std::string_view session_id);

}  // namespace ostrel::chat
