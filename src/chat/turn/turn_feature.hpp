#pragma once
// The one contract between the turn core and a feature. A feature registers,
// once when the application is assembled, a `TurnFeature`: its name, the
// per-turn state it keeps and the hooks it has at fixed points of the turn.
// Every hook is optional. The turn runs each point's hooks feature by
// feature, in the order the features were registered, at these points:
//
//   turn setup     offer_tools (the offered tools settled), start_turn (the
//                  session's turn-scoped handles cleared), setup (what the
//                  turn setup reads of the feature)
//   each step      before_step (before its messages are built), step_layers
//                  (prompt layers and request extras of the built messages),
//                  after_model_call
//   each call      before_tool_call (may rewrite the call), guard_tool_call
//                  (may block it); on the call's own thread before_handler
//                  (may refuse it) or, for a name no handler holds,
//                  unhandled_tool; then enrich_result (before the result's
//                  status is read), after_tool_result (before the session is
//                  saved), after_tool_completion (after the completion record)
//   the answer     final_text (a text pass over the final answer),
//                  after_turn (once "chat:done" is out)
//
// A feature's per-turn state is a value of its own type, made by `new_state`
// when the turn starts and handed to each of its hooks; `turn_feature<State>`
// builds a feature from hooks typed on that state.
#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/tool_calls/tool_error_values.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::chat {

struct ChatTurn;
struct TurnSetupInput;
struct PreparedStepMessages;
struct ToolCallContext;

// A call before it runs. Hooks may rewrite the call and name the MCP tool it
// resolves to.
struct PlannedToolCall {
  std::uint32_t step = 0;  // 0 for a call before the first step
  llm::ToolUseRequest& call;
  std::optional<runtime::ResolvedMcpToolCall>& resolved_mcp_call;
};

// A guard's refusal: what the model gets instead of a run, and the marker the
// turn's diagnostic records.
struct ToolCallBlock {
  std::string reason;
  infra::Json result;
};

// A call once it ran or was blocked. Hooks may change its result and whether
// it failed.
struct FinishedToolCall {
  std::uint32_t step = 0;
  const llm::ToolUseRequest& call;  // as executed or blocked
  const std::optional<runtime::ResolvedMcpToolCall>& resolved_mcp_call;
  std::optional<ToolSemanticKind> semantic_kind;
  std::chrono::steady_clock::time_point started;
  infra::Json& result;
  bool& is_error;
};

template <class State>
struct BasicTurnFeature {
  std::string name;
  std::function<State()> new_state;

  std::function<std::expected<void, std::string>(ChatTurn&, State&, std::vector<llm::ToolDefinition>& offered)>
      offer_tools;
  std::function<void(ChatTurn&, State&)> start_turn;
  std::function<void(ChatTurn&, State&, TurnSetupInput&)> setup;

  std::function<std::expected<void, std::string>(ChatTurn&, State&, std::uint32_t step)> before_step;
  std::function<void(ChatTurn&, State&, std::uint32_t step, PreparedStepMessages&)> step_layers;
  std::function<void(ChatTurn&, State&, std::uint32_t step, const llm::StreamResult&)> after_model_call;

  std::function<void(ChatTurn&, State&, PlannedToolCall&)> before_tool_call;
  std::function<std::optional<ToolCallBlock>(ChatTurn&, State&, const PlannedToolCall&)> guard_tool_call;
  // On the call's own thread, which holds no turn state: they read only the call.
  std::function<std::expected<void, std::string>(const ToolCallContext&)> before_handler;
  std::function<std::expected<infra::Json, std::string>(const ToolCallContext&)> unhandled_tool;
  std::function<void(ChatTurn&, State&, FinishedToolCall&)> enrich_result;
  std::function<void(ChatTurn&, State&, FinishedToolCall&)> after_tool_result;
  std::function<void(ChatTurn&, State&, FinishedToolCall&)> after_tool_completion;

  std::function<std::string(ChatTurn&, State&, std::string text)> final_text;
  std::function<void(ChatTurn&, State&, std::uint32_t step)> after_turn;
};

using TurnFeature = BasicTurnFeature<std::any>;
using TurnFeatures = std::vector<TurnFeature>;

namespace turn_feature_detail {

template <class State, class R, class... Args>
std::function<R(ChatTurn&, std::any&, Args...)> erased(std::function<R(ChatTurn&, State&, Args...)> typed) {
  if (!typed) return {};
  return [typed = std::move(typed)](ChatTurn& turn, std::any& state, Args... args) -> R {
    return typed(turn, std::any_cast<State&>(state), std::forward<Args>(args)...);
  };
}

}  // namespace turn_feature_detail

// A feature whose hooks work on a state of type `State` (default-built for
// each turn unless `new_state` says otherwise).
template <class State>
TurnFeature turn_feature(BasicTurnFeature<State> typed) {
  using turn_feature_detail::erased;
  std::function<State()> make = typed.new_state ? std::move(typed.new_state) : [] { return State{}; };
  return TurnFeature{.name = std::move(typed.name),
                     .new_state = [make = std::move(make)] { return std::any(make()); },
                     .offer_tools = erased<State>(std::move(typed.offer_tools)),
                     .start_turn = erased<State>(std::move(typed.start_turn)),
                     .setup = erased<State>(std::move(typed.setup)),
                     .before_step = erased<State>(std::move(typed.before_step)),
                     .step_layers = erased<State>(std::move(typed.step_layers)),
                     .after_model_call = erased<State>(std::move(typed.after_model_call)),
                     .before_tool_call = erased<State>(std::move(typed.before_tool_call)),
                     .guard_tool_call = erased<State>(std::move(typed.guard_tool_call)),
                     .before_handler = std::move(typed.before_handler),
                     .unhandled_tool = std::move(typed.unhandled_tool),
                     .enrich_result = erased<State>(std::move(typed.enrich_result)),
                     .after_tool_result = erased<State>(std::move(typed.after_tool_result)),
                     .after_tool_completion = erased<State>(std::move(typed.after_tool_completion)),
                     .final_text = erased<State>(std::move(typed.final_text)),
                     .after_turn = erased<State>(std::move(typed.after_turn))};
}

}  // namespace ostrel::chat
