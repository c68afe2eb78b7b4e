#pragma once
// One agent step of a chat turn: the stop check and the step's start item,
// the features' step hooks, the step's messages and diagnostics, the model
// call, then either the final answer or the step's tool calls, run one after
// another with the features' call hooks and fed back to the model as one user
// message of tool results.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "chat/turn/chat_turn.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"

namespace ostrel::chat {

struct FinalAnswer {
  llm::StreamResult result;
};
struct StepContinues {};
struct ApprovalRejected {
  infra::Json payload;
};
using StepOutcome = std::variant<FinalAnswer, StepContinues, ApprovalRejected>;

std::expected<StepOutcome, std::string> run_agent_step(ChatTurn& turn, std::uint32_t step);

}  // namespace ostrel::chat
