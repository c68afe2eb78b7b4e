#pragma once
// The preflight steps of a turn that change its state: the tools it offers,
// the path handles of the session and the request, and the mission log after
// the turn setup.
#include <expected>
#include <string>

#include "chat/turn/chat_turn.hpp"

namespace ostrel::chat {

// The execution context and the offered tools (the registry's, narrowed by
// the features' offer hooks, sorted by name) with the turn's tool context.
std::expected<void, std::string> settle_tools(ChatTurn& turn);

// Turn-scoped handles cleared, the features' turn start, the standing,
// attachment and repair-package handles registered.
std::expected<void, std::string> register_turn_handles(ChatTurn& turn);

// Logs and persists a mission the turn setup created or changed.
void log_mission_change(ChatTurn& turn);

}  // namespace ostrel::chat
