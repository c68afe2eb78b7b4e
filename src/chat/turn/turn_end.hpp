#pragma once
// The ends of a turn that succeed: an answer of the turn's own (before its
// first step, or after a declined approval) and the final answer of a step
// without tool calls, with its after-effects. Each emits the one "chat:done".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "chat/turn/chat_turn.hpp"
#include "llm/step_result.hpp"

namespace ostrel::chat {

void end_with_answer(ChatTurn& turn, const std::string& answer, std::uint32_t step, std::uint32_t tool_calls,
                     std::string_view status);

// Final content (the features' text passes inside the final-answer
// pipeline), evidence and runtime state persisted, after-turn updates
// started, "chat:done", telemetry, the features' after-turn hooks and the
// turn's full diagnostic.
std::expected<void, std::string> finish_turn(ChatTurn& turn, std::uint32_t step, const llm::StreamResult& answer);

}  // namespace ostrel::chat
