// Packs within a character budget: the round-by-round allocation, the lanes
// it renders, the minimal pack and the short evidence notice.
#include "context_packs/budgeted_context_pack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_packs/context_pack_text.hpp"
#include "infra/text/utf8.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

using Lines = std::vector<std::string>;

// Lanes that each need exactly `need` characters (the tool line is bulleted
// on rendering, so it is two shorter), with guardrails.
ContextPackDraft draft_needing(std::uint64_t need) {
  return {.mission_recap = test::repeat("m", need),
          .task_state = test::repeat("t", need),
          .phase_state = test::repeat("p", need),
          .evidence_cards = test::repeat("e", need),
          .recent_dialogue = {test::repeat("d", need)},
          .tool_envelopes = {test::repeat("x", need - 2)},
          .guardrails = {"g"}};
}

TEST(BudgetedContextPack, AllocationSharesTheBudgetRoundByRound) {
  const ContextPackLaneSizes weights{6000, 1500, 1800, 3000, 2200, 1200};
  ContextPackDraft short_task = draft_needing(5000);
  short_task.task_state = "ten chars!";
  ContextPackDraft no_tools = draft_needing(5000);
  no_tools.tool_envelopes.clear();
  struct Case {
    const char* what;
    ContextPackDraft draft;
    ContextPackLaneSizes weights;
    std::uint64_t budget;
    ContextPackLaneSizes granted;
  };
  const std::vector<Case> cases = {
      // Round one gives the mission 1000 × 6000 ÷ 15700 = 382, then each lane its
      // share of what the lanes before it left (59, 64, 94, 56, 26); later rounds share the rest.
      {"every lane needs more than the budget", draft_needing(5000), weights, 494 + 1000, {560, 87, 94, 138, 82, 39}},
      {"a lane needing less than its share gets its need", short_task, weights, 494 + 1000, {597, 10, 105, 155, 90, 43}},
      // Weightless lanes: the dialogue lane has no minimum beside tool lines, the tool lane one per round.
      {"the tool lane's minimum grant", draft_needing(5000), {6000, 1500, 1800, 3000, 0, 0}, 494 + 300,
       {206, 26, 26, 38, 0, 4}},
      {"without tool lines the dialogue lane has the minimum", no_tools, {6000, 1500, 1800, 3000, 0, 0}, 494 + 300,
       {206, 26, 26, 38, 4, 0}},
      {"weights of 0 on the first three lanes count as 1", draft_needing(5000), {0, 0, 0, 0, 0, 0}, 494 + 12,
       {4, 2, 2, 1, 1, 2}},
      {"at or below the fixed size nothing is granted", draft_needing(5000), weights, 494, {0, 0, 0, 0, 0, 0}},
      {"a large budget grants every need at once", draft_needing(20), weights, 1'000'000, {20, 20, 20, 20, 20, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(allocate_context_pack_lanes(c.draft, c.weights, c.budget), c.granted) << c.what;
}

TEST(BudgetedContextPack, RendersEachLaneWithinItsGrant) {
  const ContextPackLaneSizes weights{6000, 1500, 1800, 3000, 2200, 1200};
  // Grants as in the first allocation case: the dialogue line is cut, the bulleted tool line does not fit.
  const std::string text = render_context_pack_with_budget(draft_needing(5000), weights, 494 + 1000);
  const std::string expected = render_context_pack_text(
      {test::repeat("m", 560), test::repeat("t", 87), test::repeat("p", 94), test::repeat("e", 138),
       test::repeat("d", 82), "none"},
      short_context_pack_guardrail_lines());
  EXPECT_EQ(text, expected);
  EXPECT_EQ(infra::utf8_char_count(text), 494u + 1000 - 39 + 4) << "the tool grant unused, \"none\" in its place";

  // At the fixed size: empty first lanes, "none" elsewhere, no longer within the budget.
  EXPECT_EQ(render_context_pack_with_budget(draft_needing(50), weights, 100),
            render_context_pack_text({"", "", "", "none", "none", "none"}, short_context_pack_guardrail_lines()));
  ContextPackDraft without_guardrails = draft_needing(50);
  without_guardrails.guardrails.clear();
  EXPECT_EQ(render_context_pack_with_budget(without_guardrails, weights, 292),
            render_context_pack_text({"", "", "", "none", "none", "none"}, {}));
}

TEST(BudgetedContextPack, MinimalPackKeepsTheMissionEssentials) {
  struct Case {
    std::string recap;
    std::string lane;
  };
  const std::vector<Case> cases = {
      {"  ", "none"},
      {"objective: " + test::repeat("o", 200) + "\n latest_intent: now\nconstraints: " + test::repeat("c", 100) +
           "\nprogress: status=blocked\nprogress_revision: 4\nsource: user_reset; revision: 3\nphase: define; anchor: a",
       "objective: " + test::repeat("o", 109) + "\nlatest_intent: now\nconstraints: " + test::repeat("c", 57) +
           "\nprogress: status=blocked\nprogress_revision: 4\nsource: user_reset; revision: 3"},
      {"objective: goal\nsource: first_user; revision: 1\nphase: explore", "objective: goal\nsource: first_user; revision: 1"},
      {"fallback_goal_from_task_state: " + test::repeat("f", 400), "fallback_goal_from_task_state: " + test::repeat("f", 329)},
  };
  for (const Case& c : cases) {
    const ContextPackDraft draft{.mission_recap = c.recap, .task_state = "  task  ", .phase_state = " phase ",
                                 .evidence_cards = "e", .recent_dialogue = {"user: a"}, .tool_envelopes = {"exec"},
                                 .guardrails = {"g"}};
    EXPECT_EQ(render_minimal_context_pack_text(draft),
              render_context_pack_text({c.lane, "task", "phase", "none", "none", "none"}, {}))
        << c.recap;
  }
}

TEST(BudgetedContextPack, CompactEvidenceNotice) {
  struct Case {
    const char* text;
    const char* compact;
  };
  const std::vector<Case> cases = {
      {"frontend_only: 12 cards captured; do not use evidence cards as answer corpus.",
       "frontend_only: 12 cards captured; UI-only, not grounding corpus."},
      {"FRONTEND_ONLY:12   Cards Captured", "frontend_only: 12 cards captured; UI-only, not grounding corpus."},
      {"  other notice  ", "other notice"},
      {"   ", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_context_pack_evidence(c.text), c.compact) << c.text;
}

}  // namespace
}  // namespace ostrel::context_packs
