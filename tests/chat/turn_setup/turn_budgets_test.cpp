// The sizes a turn scales from its context window: the widened context
// policy, the memory block's limit and render budget, when memory or the
// working context is heavy, and the planning test of a prompt.
#include <gtest/gtest.h>

#include <limits>

#include "context_packs/context_budget.hpp"
#include "context_packs/turn_analysis/complex_planning.hpp"
#include "chat/turn_setup/turn_budgets.hpp"

namespace ostrel::chat {
namespace {

// The floor belongs to turn_context_window alone. The sizing functions tested below take the
// window they are given, which is why MemoryBudgets can pass them 12000 directly.
TEST(ContextWindow, IsTheServicesBudgetButNeverBelow64000) {
  llm::LlmService service;
  service.input_token_budget = 12000;
  EXPECT_EQ(turn_context_window(service), 64000u);
  service.input_token_budget = 200000;
  EXPECT_EQ(turn_context_window(service), 200000u);
}

// A planned value replaces the policy's only when it is larger, so applying a plan can widen a
// session's limits but not narrow them. Fields that are not sizes, such as evidence_mode and
// phase_graph, pass through unchanged.
TEST(ContextBudgetPlan, RaisesThePolicyToBudgetsScaledFromTheWindow) {
  runtime::ContextPolicy policy;
  policy.evidence_mode = "strict";
  // 3 is above the 2 that a 64000 window yields, and 4 is below the 10 user messages, so one
  // policy shows both a value that is kept and a value that is raised.
  policy.retrieval_topk = 3;
  policy.dialogue_horizon_turns = 4;

  const auto at_64k = context_packs::apply_to_context_policy({.context_window = 64000, .user_message_count = 10}, policy);
  EXPECT_EQ(at_64k.retrieval_topk, 3u);  // 64000 / 32000 = 2 does not lower it
  EXPECT_EQ(at_64k.dialogue_horizon_turns, 10u);
  EXPECT_EQ(at_64k.lane_budget_tokens.mission_recap, 2u * 4 * 960);  // min(9000, max(960, 800), 40000)
  EXPECT_EQ(at_64k.lane_budget_tokens.task_state, 4u * 960);
  // 768 is 1.2% of 64000; the next three lanes take 3%, 8% and 5%. None has reached its cap at
  // this window, so a changed share shows up here.
  EXPECT_EQ(at_64k.lane_budget_tokens.phase_state, 4u * 768);
  EXPECT_EQ(at_64k.lane_budget_tokens.evidence_cards, 4u * 1920);
  EXPECT_EQ(at_64k.lane_budget_tokens.recent_dialogue, 4u * 5120);
  EXPECT_EQ(at_64k.lane_budget_tokens.tool_envelopes, 4u * 3200);
  EXPECT_EQ(at_64k.evidence_mode, "strict");
  EXPECT_EQ(at_64k.phase_graph, policy.phase_graph);

  const auto at_1m = context_packs::apply_to_context_policy({.context_window = 1000000, .user_message_count = 90}, policy);
  EXPECT_EQ(at_1m.retrieval_topk, 16u);
  EXPECT_EQ(at_1m.dialogue_horizon_turns, 48u);
  EXPECT_EQ(at_1m.lane_budget_tokens.mission_recap, 2u * 4 * 15000);
  // 1.2% of 1000000 would be 12000, so 7000 is this lane's cap. The lanes below still grow in
  // proportion, such as 3% giving 30000.
  EXPECT_EQ(at_1m.lane_budget_tokens.phase_state, 4u * 7000);
  EXPECT_EQ(at_1m.lane_budget_tokens.evidence_cards, 4u * 30000);
  EXPECT_EQ(at_1m.lane_budget_tokens.recent_dialogue, 4u * 80000);
  EXPECT_EQ(at_1m.lane_budget_tokens.tool_envelopes, 4u * 50000);

  // Larger values of the session are kept; a huge window saturates instead of wrapping.
  policy.lane_budget_tokens.phase_state = 1000000;
  const auto huge = context_packs::apply_to_context_policy({.context_window = std::numeric_limits<std::uint64_t>::max()}, policy);
  EXPECT_EQ(huge.lane_budget_tokens.phase_state, 1000000u);
  // 48000 is the cap of this lane: 3% reaches it at a window of 1600000.
  EXPECT_EQ(huge.lane_budget_tokens.evidence_cards, 4u * 48000);
}

TEST(MemoryBudgets, TheOverlayLimitAndRenderBudgetFollowTheWindow) {
  struct Case {
    std::uint64_t window, limit;
    context_packs::SemanticRecallRenderBudget budget;
  };
  // 8000 is 4% of 200000, while 4% of 64000 is only 2560 and gives way to the minimum of 2800. The
  // last four budget numbers for 2800 equal it divided by 16, 12, 8 and 6, rounded down. At 8000
  // those quotients exceed 220, 280, 420 and 480, where the budget stops growing.
  const std::vector<Case> cases = {
      {64000, 2800, {4, 175, 233, 350, 466}},
      {12000, 2800, {4, 175, 233, 350, 466}},  // at least 700 * 4
      {200000, 8000, {6, 220, 280, 420, 480}},
      {10000000, 24000, {6, 220, 280, 420, 480}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(context_packs::runtime_memory_overlay_char_limit(c.window), c.limit) << c.window;
    EXPECT_EQ(context_packs::semantic_recall_render_budget(c.window), c.budget) << c.window;
  }
}

TEST(PromptWeights, HeavyMemoryAndRichWorkingContext) {
  EXPECT_EQ(working_context_rich_threshold(64000), 2560u);
  const capability::PromptWorkingContextEntry small{"a", "@folder:a", std::string(100, 's')};
  EXPECT_FALSE(working_context_is_rich({}, 64000));
  EXPECT_FALSE(working_context_is_rich({small}, 64000));
  // Two entries are enough whatever their size: 200 characters are far below 2560. A single entry
  // has to reach the threshold by its text, and its other two strings do not count, or 2559 would
  // pass below.
  EXPECT_TRUE(working_context_is_rich({small, small}, 64000));
  EXPECT_TRUE(working_context_is_rich({{"b", "@folder:b", std::string(2560, 's')}}, 64000));
  EXPECT_FALSE(working_context_is_rich({{"b", "@folder:b", std::string(2559, 's')}}, 64000));

  // The bar is a third of the limit, rounded down: 2800 / 3 = 933, and reaching it exactly counts
  // as heavy.
  memory::RuntimeMemoryOverlay overlay{.selected_fragments = 1, .chars = 933};
  EXPECT_TRUE(memory_overlay_is_heavy(overlay, 2800));
  overlay.chars = 932;
  EXPECT_FALSE(memory_overlay_is_heavy(overlay, 2800));
  overlay.chars = 600;
  EXPECT_TRUE(memory_overlay_is_heavy(overlay, 900));  // at least 600 however small the limit
  // Without a selected fragment the size is not enough, even at the 600 characters that just
  // passed.
  overlay.selected_fragments = 0;
  EXPECT_FALSE(memory_overlay_is_heavy(overlay, 900));
  EXPECT_FALSE(memory_overlay_is_heavy(std::nullopt, 900));
}

TEST(ComplexPlanning, FlagsStepsAndPlanningWords) {
  struct Case {
    std::optional<std::string> text;
    std::string task_kind;
    bool expand, follow_up, expected;
  };
  // Any one signal is enough, even without a text. The task kind is matched with its case, the
  // planning words without it. A line break or sentence end counts only when more text follows, so
  // the trailing spaces after "fine?" do not make a second sentence.
  const std::vector<Case> cases = {
      {std::nullopt, "single", false, false, false},
      {std::nullopt, "compare", false, false, true},
      {std::nullopt, "Compare", false, false, false},
      {std::nullopt, "single", true, false, true},
      {std::nullopt, "single", false, true, true},
      {"hello there", "single", false, false, false},
      {"  one line\nanother  ", "single", false, false, true},
      {"first read it", "single", false, false, true},
      {"先看这个", "single", false, false, false},
      {"首先看这个", "single", false, false, true},
      {"Give me a STRATEGY", "single", false, false, true},
      {"分析一下", "single", false, false, true},
      {"Is it fine? Sure", "single", false, false, true},
      {"Is it fine?  ", "single", false, false, false},
      {"好的。谢谢", "single", false, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(context_packs::prompt_complex_planning(c.text, c.task_kind, c.expand, c.follow_up), c.expected)
        << c.text.value_or("-") << " / " << c.task_kind;
}

}  // namespace
}  // namespace ostrel::chat
