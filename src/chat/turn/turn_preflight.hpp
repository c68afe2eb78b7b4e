#pragma once
// The preflight steps of a turn that change its state: the tools and MCP
// servers it offers, the path handles of the session and the request, the
// skills the user named explicitly, and the mission log after the turn setup.
#include <expected>
#include <optional>
#include <string>

#include "chat/turn/chat_turn.hpp"

namespace ostrel::chat {

// The execution context and the offered tools (the registry's, narrowed by
// the features' offer hooks, sorted by name) with the turn's tool context.
std::expected<void, std::string> settle_tools(ChatTurn& turn);

// Turn-scoped handles cleared, the features' turn start, the standing,
// attachment and repair-package handles registered.
std::expected<void, std::string> register_turn_handles(ChatTurn& turn);

// Loads each skill the user named with "@skill:" through the skills tool
// before the first step; the turn's whole answer when a load failed.
std::expected<std::optional<std::string>, std::string> preload_explicit_skills_for_turn(ChatTurn& turn);

// Logs and persists a mission the turn setup created or changed.
void log_mission_change(ChatTurn& turn);

}  // namespace ostrel::chat
