#pragma once
// The features that hook into every chat turn, in registration order: the
// order in which each point's hooks run. The application registers them once
// when it is assembled.
#include "chat/turn/turn_feature.hpp"

namespace ostrel::chat {

TurnFeatures builtin_turn_features();

}  // namespace ostrel::chat
