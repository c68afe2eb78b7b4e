#pragma once
// The skills the user named with "@skill:" in the latest message, loaded
// through the skills tool before the turn's first step.
#include <expected>
#include <optional>
#include <string>

#include "chat/turn/chat_turn.hpp"

namespace ostrel::chat {

// Loads each named skill not loaded yet; the turn's whole answer when a load failed.
std::expected<std::optional<std::string>, std::string> preload_explicit_skills_for_turn(ChatTurn& turn);

}  // namespace ostrel::chat
