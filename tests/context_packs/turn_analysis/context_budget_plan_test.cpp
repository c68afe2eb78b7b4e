// The context budget plan: the session's context policy widened for the
// turn's context window, never narrowed.
#include "context_packs/turn_analysis/context_budget_plan.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace ostrel::context_packs {
namespace {

TEST(ContextBudgetPlan, TheDefaultPolicyGetsTheWindowsBudgets) {
  struct Case {
    std::uint64_t window, user_messages, topk, horizon;
    runtime::LaneBudgetTokens lanes;
  };
  // Lane budgets grow in proportion to the window until a lane meets its cap. From 64000 to 200000
  // each grows by 3.125, as in 7680 to 24000. At 1000000 the third lane would reach 48000 but
  // stops at 28000. The horizon follows the number of user messages, here between 8 and 48.
  const std::vector<Case> cases = {
      {64000, 3, 8, 8, {7680, 3840, 3072, 7680, 20480, 12800}},
      {64000, 12, 8, 12, {7680, 3840, 3072, 7680, 20480, 12800}},
      {200000, 0, 8, 8, {24000, 12000, 9600, 24000, 64000, 40000}},
      {1000000, 60, 16, 48, {120000, 60000, 28000, 120000, 320000, 200000}},
  };
  // Serves both as the input and as the reference for the fields that must pass through unchanged.
  const runtime::ContextPolicy defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    const runtime::ContextPolicy widened =
        apply_to_context_policy({.context_window = c.window, .user_message_count = c.user_messages}, defaults);
    EXPECT_EQ(widened.retrieval_topk, c.topk);
    EXPECT_EQ(widened.dialogue_horizon_turns, c.horizon);
    EXPECT_EQ(widened.lane_budget_tokens, c.lanes);
    EXPECT_EQ(widened.phase_graph, defaults.phase_graph);
    EXPECT_EQ(widened.search_metrics_visibility, defaults.search_metrics_visibility);
  }
  // A session value of 1 lets the window's own figure show: 200000 / 32000 is 6.25, rounded down
  // to 6. In the table above the default of 8 hides it.
  const runtime::ContextPolicy at_200k = apply_to_context_policy({.context_window = 200000}, {.retrieval_topk = 1});
  EXPECT_EQ(at_200k.retrieval_topk, 6u);
}

TEST(ContextBudgetPlan, RaisesThePolicyToBudgetsScaledFromTheWindow) {
  // The values are set below what the window offers, apart from the topk of 3, which already
  // exceeds the 2 that a 64000 window gives. The one policy serves all three calls, and its phase
  // lane is raised before the last.
  runtime::ContextPolicy policy;
  policy.evidence_mode = "strict";
  policy.retrieval_topk = 3;
  policy.dialogue_horizon_turns = 4;

  const auto at_64k = apply_to_context_policy({.context_window = 64000, .user_message_count = 10}, policy);
  EXPECT_EQ(at_64k.retrieval_topk, 3u);  // 64000 / 32000 = 2 does not lower it
  EXPECT_EQ(at_64k.dialogue_horizon_turns, 10u);
  EXPECT_EQ(at_64k.lane_budget_tokens.mission_recap, 2u * 4 * 960);  // min(9000, max(960, 800), 40000)
  EXPECT_EQ(at_64k.lane_budget_tokens.task_state, 4u * 960);
  EXPECT_EQ(at_64k.lane_budget_tokens.phase_state, 4u * 768);
  EXPECT_EQ(at_64k.lane_budget_tokens.evidence_cards, 4u * 1920);
  EXPECT_EQ(at_64k.lane_budget_tokens.recent_dialogue, 4u * 5120);
  EXPECT_EQ(at_64k.lane_budget_tokens.tool_envelopes, 4u * 3200);
  EXPECT_EQ(at_64k.evidence_mode, "strict");
  EXPECT_EQ(at_64k.phase_graph, policy.phase_graph);

  // 1000000 / 32000 is 31, held at 16, and 90 messages are held at 48 turns.
  const auto at_1m = apply_to_context_policy({.context_window = 1000000, .user_message_count = 90}, policy);
  EXPECT_EQ(at_1m.retrieval_topk, 16u);
  EXPECT_EQ(at_1m.dialogue_horizon_turns, 48u);
  EXPECT_EQ(at_1m.lane_budget_tokens.mission_recap, 2u * 4 * 15000);
  // The one lane at its cap here: the 768 of a 64000 window would scale to 12000, and 7000 is the
  // most it gets.
  EXPECT_EQ(at_1m.lane_budget_tokens.phase_state, 4u * 7000);
  EXPECT_EQ(at_1m.lane_budget_tokens.evidence_cards, 4u * 30000);
  EXPECT_EQ(at_1m.lane_budget_tokens.recent_dialogue, 4u * 80000);
  EXPECT_EQ(at_1m.lane_budget_tokens.tool_envelopes, 4u * 50000);

  // Larger values of the session are kept; a huge window saturates instead of wrapping.
  policy.lane_budget_tokens.phase_state = 1000000;
  // At the largest window a product that wrapped could come out small. The evidence lane must land
  // exactly on its cap, and the session's phase value, far above 4 * 7000, must survive.
  const auto huge = apply_to_context_policy({.context_window = std::numeric_limits<std::uint64_t>::max()}, policy);
  EXPECT_EQ(huge.lane_budget_tokens.phase_state, 1000000u);
  EXPECT_EQ(huge.lane_budget_tokens.evidence_cards, 4u * 48000);
}


}  // namespace
}  // namespace ostrel::context_packs
