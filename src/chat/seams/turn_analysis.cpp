/*
 * Answers with a default task strategy whatever the messages say.
 */
#include "chat/seams/turn_analysis.hpp"

namespace ostrel::chat {

TurnTaskStrategy resolve_turn_task_strategy(const std::vector<app::ChatMessageInput>&) { return {}; }

}  // namespace ostrel::chat
