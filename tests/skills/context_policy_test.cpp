/*
 * Checks how sanitize_context_policy cleans a policy's phases, modes and budgets. Each test fills
 * a fresh ContextPolicy, passes it through and compares single fields of what comes back, so the
 * cases share no state.
 */
#include "skills/context_policy.hpp"

#include <gtest/gtest.h>

namespace ostrel::skills {
namespace {

using runtime::ContextPolicy;

TEST(ContextPolicySanitising, PhasesAreTrimmedLoweredAndRunsOfEqualPhasesCutToOne) {
  struct Case {
    std::vector<std::string> phases;
    std::vector<std::string> expected;
  };
  // The last define stays because explore stands between it and the first. A list left empty once
  // blanks are dropped, U+3000 included, takes the default graph.
  const std::vector<Case> cases = {
      {{" Define ", "define", "EXPLORE", "  ", "define"}, {"define", "explore", "define"}},
      {{"", " \u3000 "}, runtime::default_phase_graph()},
      {{}, runtime::default_phase_graph()},
  };
  for (const auto& c : cases) {
    ContextPolicy policy;
    policy.phase_graph = c.phases;
    EXPECT_EQ(sanitize_context_policy(policy).phase_graph, c.expected);
  }
}

TEST(ContextPolicySanitising, UnknownModesFallBackAndKnownOnesAreNormalised) {
  struct Case {
    std::string evidence_mode, expected_mode, visibility, expected_visibility;
  };
  // Answer_Appendix is accepted as another spelling of user_appendix, while an unknown or empty
  // value ends as balanced or internal_only.
  const std::vector<Case> cases = {
      {" Strict ", "strict", " Answer_Appendix ", "user_appendix"},
      {"RELAXED", "relaxed", "user_appendix", "user_appendix"},
      {"loose", "balanced", "public", "internal_only"},
      {"", "balanced", "", "internal_only"},
  };
  for (const auto& c : cases) {
    ContextPolicy policy;
    policy.evidence_mode = c.evidence_mode;
    policy.search_metrics_visibility = c.visibility;
    const auto clean = sanitize_context_policy(policy);
    EXPECT_EQ(clean.evidence_mode, c.expected_mode) << c.evidence_mode;
    EXPECT_EQ(clean.search_metrics_visibility, c.expected_visibility) << c.visibility;
  }
}

TEST(ContextPolicySanitising, ZeroBudgetsTakeTheirDefaultsAndOthersStayWithoutUpperBound) {
  ContextPolicy policy;
  policy.retrieval_topk = 0;
  policy.dialogue_horizon_turns = 1'000'000;
  policy.lane_budget_tokens = {0, 0, 0, 0, 0, 7};
  const auto clean = sanitize_context_policy(policy);
  const ContextPolicy defaults;
  EXPECT_EQ(clean.retrieval_topk, 8u);
  EXPECT_EQ(clean.dialogue_horizon_turns, 1'000'000u);
  // Lanes are replaced one by one: the five zeros take their defaults and the 7 in tool_envelopes
  // survives.
  auto expected_lanes = defaults.lane_budget_tokens;
  expected_lanes.tool_envelopes = 7;
  EXPECT_EQ(clean.lane_budget_tokens, expected_lanes);
}

}  // namespace
}  // namespace ostrel::skills
