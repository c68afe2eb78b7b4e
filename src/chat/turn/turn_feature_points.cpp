/*
 * Runs the registered features' hooks at each point of a turn, in registration order, and pairs
 * each feature with its per-turn state by position in two parallel vectors. Plain points call all
 * hooks that are set; points that can fail or block stop at the first error or block; the final
 * text is handed from one hook to the next. The two points that take the app instead of the turn
 * use no per-turn state.
 */
#include "chat/turn/turn_feature_points.hpp"

#include <utility>

#include "chat/chat_app.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/turn/chat_turn.hpp"

namespace ostrel::chat {

namespace {

// An app without features gets a shared empty list, so the loops below need no null check and
// simply do nothing.
const TurnFeatures& features_of(const ChatApp& app) {
  static const TurnFeatures none;
  return app.turn_features ? *app.turn_features : none;
}

// States are made on first use and kept for the turn. With three features and an empty vector, 0
// differs from 3 and three states are built; the next call finds 3 and 3 and keeps them. A feature
// without `new_state` still gets an empty `std::any`, because index i must mean the same feature
// in both vectors.
std::vector<std::any>& states_of(ChatTurn& turn) {
  const TurnFeatures& features = features_of(turn.app);
  if (turn.feature_states.size() != features.size()) {
    turn.feature_states.clear();
    for (const TurnFeature& feature : features)
      turn.feature_states.push_back(feature.new_state ? feature.new_state() : std::any());
  }
  return turn.feature_states;
}

// Calls `hook` of every feature that has it, with the feature's state.
template <class Hook, class... Args>
void each(ChatTurn& turn, Hook TurnFeature::*hook, Args&&... args) {
  const TurnFeatures& features = features_of(turn.app);
  std::vector<std::any>& states = states_of(turn);
  // The arguments are passed on as lvalues and not forwarded, since several hooks may receive
  // them: a forwarded rvalue could be moved away by the first one.
  for (std::size_t i = 0; i < features.size(); ++i)
    if (const auto& run = features[i].*hook) run(turn, states[i], args...);
}

// As `each`, stopping at the first hook whose answer is an error.
template <class Hook, class... Args>
auto first_answer(ChatTurn& turn, Hook TurnFeature::*hook, Args&&... args)
    -> std::invoke_result_t<Hook, ChatTurn&, std::any&, Args...> {
  // Features after the failing one aren't called, and changes that earlier hooks made to the
  // arguments stay in place. With no hook set, the result is success.
  const TurnFeatures& features = features_of(turn.app);
  std::vector<std::any>& states = states_of(turn);
  for (std::size_t i = 0; i < features.size(); ++i)
    if (const auto& run = features[i].*hook)
      if (auto answer = run(turn, states[i], args...); !answer) return answer;
  return {};
}

}  // namespace

// Null means that no feature has this name; if two share it, the first registered wins. The
// pointer leads into the turn's state vector, so it is valid only while that vector isn't rebuilt.
std::any* feature_state_of(ChatTurn& turn, std::string_view name) {
  const TurnFeatures& features = features_of(turn.app);
  std::vector<std::any>& states = states_of(turn);
  for (std::size_t i = 0; i < features.size(); ++i)
    if (features[i].name == name) return &states[i];
  return nullptr;
}

std::expected<void, std::string> run_offer_tools(ChatTurn& turn, std::vector<llm::ToolDefinition>& offered) {
  return first_answer(turn, &TurnFeature::offer_tools, offered);
}

void run_start_turn(ChatTurn& turn) { each(turn, &TurnFeature::start_turn); }

void run_setup(ChatTurn& turn, TurnSetupInput& input) { each(turn, &TurnFeature::setup, input); }

std::expected<void, std::string> run_before_step(ChatTurn& turn, std::uint32_t step) {
  return first_answer(turn, &TurnFeature::before_step, step);
}

void run_step_layers(ChatTurn& turn, std::uint32_t step, PreparedStepMessages& prepared) {
  each(turn, &TurnFeature::step_layers, step, prepared);
}

void run_after_model_call(ChatTurn& turn, std::uint32_t step, const llm::StreamResult& result) {
  each(turn, &TurnFeature::after_model_call, step, result);
}

void run_before_tool_call(ChatTurn& turn, PlannedToolCall& planned) {
  each(turn, &TurnFeature::before_tool_call, planned);
}

// Written out because the test is the reverse of `first_answer`: here a filled optional ends the
// search, while there an empty or failed answer does.
std::optional<ToolCallBlock> run_guard_tool_call(ChatTurn& turn, const PlannedToolCall& planned) {
  const TurnFeatures& features = features_of(turn.app);
  std::vector<std::any>& states = states_of(turn);
  for (std::size_t i = 0; i < features.size(); ++i)
    if (const auto& guard = features[i].guard_tool_call)
      if (auto block = guard(turn, states[i], planned)) return block;
  return std::nullopt;
}

// Takes the app and not the turn because it runs on the call's own thread, so it must not reach
// for the per-turn states.
std::expected<void, std::string> run_before_handler(const ChatApp& app, const ToolCallContext& context) {
  for (const TurnFeature& feature : features_of(app))
    if (feature.before_handler)
      if (auto allowed = feature.before_handler(context); !allowed) return allowed;
  return {};
}

// The first feature with this hook gives the answer, even if that is an error; later ones aren't
// asked. The unknown-tool error arises only when no feature has the hook.
std::expected<infra::Json, std::string> run_unhandled_tool(const ChatApp& app, const ToolCallContext& context) {
  for (const TurnFeature& feature : features_of(app))
    if (feature.unhandled_tool) return feature.unhandled_tool(context);
  return std::unexpected("Unknown tool: " + context.call.name);
}

void run_enrich_result(ChatTurn& turn, FinishedToolCall& call) { each(turn, &TurnFeature::enrich_result, call); }

void run_after_tool_result(ChatTurn& turn, FinishedToolCall& call) {
  each(turn, &TurnFeature::after_tool_result, call);
}

void run_after_tool_completion(ChatTurn& turn, FinishedToolCall& call) {
  each(turn, &TurnFeature::after_tool_completion, call);
}

// Each pass gets the text the previous one returned, so order matters: passes A and B give
// B(A(text)). Without passes the text comes back unchanged.
std::string run_final_text(ChatTurn& turn, std::string text) {
  const TurnFeatures& features = features_of(turn.app);
  std::vector<std::any>& states = states_of(turn);
  for (std::size_t i = 0; i < features.size(); ++i)
    if (const auto& pass = features[i].final_text) text = pass(turn, states[i], std::move(text));
  return text;
}

void run_after_turn(ChatTurn& turn, std::uint32_t step) { each(turn, &TurnFeature::after_turn, step); }

}  // namespace ostrel::chat
