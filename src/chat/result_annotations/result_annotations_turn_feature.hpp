#pragma once
// What the turn adds to every tool result for the model: its
// "result_summary", then the files it names published as "@tool:" path
// handles, with the follow-up handles of a broker-like MCP server's result.
#include "chat/turn/turn_feature.hpp"

namespace ostrel::chat {

TurnFeature result_annotations_turn_feature();

}  // namespace ostrel::chat
