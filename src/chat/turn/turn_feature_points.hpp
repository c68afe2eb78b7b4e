#pragma once
// Runs one point's hooks of the registered features (`ChatApp::turn_features`)
// over a turn, feature by feature in registration order; the order of the
// points is in `turn_feature.hpp`. A turn starts its features' states on the
// first hook it runs.
#include <any>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/turn/turn_feature.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::chat {

struct ChatApp;

// The turn's state of the registered feature `name`; null when no feature of
// that name keeps a state of type `State`.
std::any* feature_state_of(ChatTurn& turn, std::string_view name);
template <class State>
State* feature_state(ChatTurn& turn, std::string_view name) {
  std::any* state = feature_state_of(turn, name);
  return state ? std::any_cast<State>(state) : nullptr;
}

// Stops at the first hook that fails and gives its error.
std::expected<void, std::string> run_offer_tools(ChatTurn& turn, std::vector<llm::ToolDefinition>& offered);
void run_start_turn(ChatTurn& turn);
void run_setup(ChatTurn& turn, TurnSetupInput& input);

// Stops at the first hook that fails and gives its error.
std::expected<void, std::string> run_before_step(ChatTurn& turn, std::uint32_t step);
void run_step_layers(ChatTurn& turn, std::uint32_t step, PreparedStepMessages& prepared);
void run_after_model_call(ChatTurn& turn, std::uint32_t step, const llm::StreamResult& result);

void run_before_tool_call(ChatTurn& turn, PlannedToolCall& planned);
// The first guard's block; the guards after it do not run.
std::optional<ToolCallBlock> run_guard_tool_call(ChatTurn& turn, const PlannedToolCall& planned);
// The first refusal; the hooks after it do not run.
std::expected<void, std::string> run_before_handler(const ChatApp& app, const ToolCallContext& context);
// The first feature that takes names no handler holds runs the call; without
// one the call fails with "Unknown tool: <name>".
std::expected<infra::Json, std::string> run_unhandled_tool(const ChatApp& app, const ToolCallContext& context);
void run_enrich_result(ChatTurn& turn, FinishedToolCall& call);
void run_after_tool_result(ChatTurn& turn, FinishedToolCall& call);
void run_after_tool_completion(ChatTurn& turn, FinishedToolCall& call);

// Each feature's pass over the text of the one before it.
std::string run_final_text(ChatTurn& turn, std::string text);
void run_after_turn(ChatTurn& turn, std::uint32_t step);

}  // namespace ostrel::chat
