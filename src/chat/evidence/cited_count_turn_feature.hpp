#pragma once
// The cited-count contract in the turn: each tool result adds to the evidence
// of the counts the turn saw, and the final answer's stated counts are
// corrected against it.
#include "chat/evidence/cited_count_contract.hpp"
#include "chat/turn/turn_feature.hpp"

namespace ostrel::chat {

TurnFeature cited_count_turn_feature();

}  // namespace ostrel::chat
