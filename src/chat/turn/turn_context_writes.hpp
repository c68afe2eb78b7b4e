#pragma once
// When the turn writes its copy of the session's turn context index: once
// after the last tool call of a step (unsynced) and once when the turn ends
// (answer, error or stop), synced, before the turn's final event. A failed
// write is logged and its changes go with the next write.
#include "chat/turn/chat_turn.hpp"
#include "context_packs/turn_context_index.hpp"

namespace ostrel::chat {

void write_turn_context_index(ChatTurn& turn, context_packs::HeldIndexWrite when);

}  // namespace ostrel::chat
