#pragma once
// The report tool in the turn: a call that renders a file asks for a working
// folder first.
#include "chat/turn/turn_feature.hpp"

namespace ostrel::chat {

TurnFeature report_turn_feature();

}  // namespace ostrel::chat
