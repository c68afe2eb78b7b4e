#pragma once
// Writes the turn's working session state back after a tool call: into the
// session map, then its durable part to the session folder.
#include <expected>
#include <string>

#include "chat/chat_manager.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Tools change only their part of the state in memory; this is where it is
// saved. A failed write is logged and answered, and the turn goes on: the map
// already holds the state, and the caller puts the failure beside the result.
// `state` takes back what background updates stored meanwhile, so the file
// written holds them too.
std::expected<void, std::string> sync_session_state_after_tool_call(ChatManager& manager,
                                                                   const std::string& session_id,
                                                                   runtime::SessionState& state);

}  // namespace ostrel::chat
