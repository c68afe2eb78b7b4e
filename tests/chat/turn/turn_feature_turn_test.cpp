// The turn-feature contract end to end: a feature with every hook, registered
// beside the application's own, sees one chat turn against the model double
// at the documented points in the documented order, keeps its own state for
// the turn, and its guard, refusal, unhandled-name path and text pass change
// what the turn does.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "chat/builtin_turn_features.hpp"
#include "chat/step_messages/step_messages.hpp"
#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/turn/chat_turn.hpp"
#include "chat/turn/turn_feature.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// What the probe saw, in order; the before-handler hook runs on the call's own thread.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> points;
  void add(std::string point) {
    std::lock_guard lock(mutex);
    points.push_back(std::move(point));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return points;
  }
};

// The probe's per-turn state: the number of hooks it ran in this turn.
struct ProbeState {
  int hooks = 0;
};

TurnFeature probe_feature(Seen& seen) {
  auto at = [&seen](ProbeState& state, const std::string& point) {
    seen.add(point + " #" + std::to_string(++state.hooks));
  };
  return turn_feature<ProbeState>({
      .name = "probe",
      .offer_tools =
          [at](ChatTurn&, ProbeState& state, std::vector<llm::ToolDefinition>& offered) -> std::expected<void, std::string> {
        at(state, "offer_tools");
        // A name the registry holds no handler for: it reaches `unhandled_tool`.
        offered.push_back({"elsewhere", "answered by the probe", Json{{"type", "object"}}});
        return {};
      },
      .start_turn = [at](ChatTurn&, ProbeState& state) { at(state, "start_turn"); },
      .setup = [at](ChatTurn&, ProbeState& state, TurnSetupInput&) { at(state, "setup"); },
      .before_step =
          [at](ChatTurn&, ProbeState& state, std::uint32_t step) -> std::expected<void, std::string> {
        at(state, "before_step " + std::to_string(step));
        return {};
      },
      .step_layers = [at](ChatTurn&, ProbeState& state, std::uint32_t step,
                          PreparedStepMessages&) { at(state, "step_layers " + std::to_string(step)); },
      .after_model_call = [at](ChatTurn&, ProbeState& state, std::uint32_t step,
                               const llm::StreamResult&) { at(state, "after_model_call " + std::to_string(step)); },
      .before_tool_call = [at](ChatTurn&, ProbeState& state,
                               PlannedToolCall& planned) { at(state, "before_tool_call " + planned.call.id); },
      .guard_tool_call = [at](ChatTurn&, ProbeState& state,
                              const PlannedToolCall& planned) -> std::optional<ToolCallBlock> {
        at(state, "guard_tool_call " + planned.call.id);
        if (planned.call.id != "c3") return std::nullopt;
        return ToolCallBlock{"probe_block", Json{{"error", "blocked by the probe"}}};
      },
      .before_handler = [&seen](const ToolCallContext& context) -> std::expected<void, std::string> {
        seen.add("before_handler " + context.call.id);
        if (context.call.id == "c4") return std::unexpected(std::string("refused by the probe"));
        return {};
      },
      .unhandled_tool = [&seen](const ToolCallContext& context) -> std::expected<Json, std::string> {
        seen.add("unhandled_tool " + context.call.id);
        return Json{{"answered", "probe"}};
      },
      .enrich_result = [at](ChatTurn&, ProbeState& state,
                            FinishedToolCall& done) { at(state, "enrich_result " + done.call.id); },
      .after_tool_result = [at](ChatTurn&, ProbeState& state,
                                FinishedToolCall& done) { at(state, "after_tool_result " + done.call.id); },
      .after_tool_completion = [at](ChatTurn&, ProbeState& state,
                                    FinishedToolCall& done) { at(state, "after_tool_completion " + done.call.id); },
      .final_text =
          [at](ChatTurn&, ProbeState& state, std::string text) {
            at(state, "final_text");
            return text + " (checked)";
          },
      .after_turn = [at](ChatTurn&, ProbeState& state, std::uint32_t step) {
        at(state, "after_turn " + std::to_string(step));
      },
  });
}

class TurnFeatureTurn : public test_support::TurnTest {
 protected:
  TurnFeatureTurn() {
    // First, so the names no handler holds reach the probe rather than the MCP path.
    TurnFeatures features{probe_feature(seen)};
    for (auto& feature : builtin_turn_features()) features.push_back(std::move(feature));
    chat_app.turn_features = std::make_shared<const TurnFeatures>(std::move(features));
    tool_handlers->insert_or_assign("lookup", [](const ToolCallContext& context) -> std::expected<Json, std::string> {
      return Json{{"value", context.call.input.value("q", "")}};
    });
  }

  Seen seen;
  ToolRegistration lookup{{{"lookup", "looks up", Json{{"type", "object"}, {"properties", Json::object()}}}}};
};

TEST_F(TurnFeatureTurn, EveryHookRunsAtItsPointInTheDocumentedOrder) {
  // c1 runs its handler, c2 has none, c3 is blocked by the guard, c4 refused before its handler.
  answer("", {{"c1", "lookup", {{"q", "alpha"}}},
              {"c2", "elsewhere", {{"q", "beta"}}},
              {"c3", "lookup", {{"q", "gamma"}}},
              {"c4", "lookup", {{"q", "delta"}}}});
  answer("All found");
  auto result = run(request_saying("find things"));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(seen.all(), (std::vector<std::string>{
                            "offer_tools #1",
                            "start_turn #2",
                            "setup #3",
                            "before_step 1 #4",
                            "step_layers 1 #5",
                            "after_model_call 1 #6",
                            "before_tool_call c1 #7",
                            "guard_tool_call c1 #8",
                            "before_handler c1",
                            "enrich_result c1 #9",
                            "after_tool_result c1 #10",
                            "after_tool_completion c1 #11",
                            "before_tool_call c2 #12",
                            "guard_tool_call c2 #13",
                            "unhandled_tool c2",
                            "enrich_result c2 #14",
                            "after_tool_result c2 #15",
                            "after_tool_completion c2 #16",
                            "before_tool_call c3 #17",
                            "guard_tool_call c3 #18",
                            "enrich_result c3 #19",
                            "after_tool_result c3 #20",
                            "after_tool_completion c3 #21",
                            "before_tool_call c4 #22",
                            "guard_tool_call c4 #23",
                            "before_handler c4",
                            "enrich_result c4 #24",
                            "after_tool_result c4 #25",
                            "after_tool_completion c4 #26",
                            "before_step 2 #27",
                            "step_layers 2 #28",
                            "after_model_call 2 #29",
                            "final_text #30",
                            "after_turn 2 #31",
                        }));

  // What the hooks decided reached the model and the user.
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& second = requests[1].body;
  EXPECT_NE(second.find("answered"), std::string::npos) << second;
  EXPECT_NE(second.find("blocked by the probe"), std::string::npos);
  EXPECT_NE(second.find("refused by the probe"), std::string::npos);
  ASSERT_EQ(done_events().size(), 1u);
  EXPECT_EQ(done_events()[0]["content"], "All found (checked)");
}

TEST_F(TurnFeatureTurn, EachTurnStartsTheFeatureWithAFreshState) {
  answer("First");
  ASSERT_TRUE(run(request_saying("one")));
  const std::size_t first_turn = seen.all().size();
  answer("Second");
  app::ChatRequest other = request_saying("two");
  other.session_id = "s2";
  auto second = run(other, "r2");
  ASSERT_TRUE(second) << second.error();
  const auto points = seen.all();
  ASSERT_GT(points.size(), first_turn);
  EXPECT_EQ(points[first_turn], "offer_tools #1");
  EXPECT_EQ(points.back(), points[first_turn - 1]);
}

}  // namespace
}  // namespace ostrel::chat
