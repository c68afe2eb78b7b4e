/*
 * Scales token and character budgets from the context window, saturating so that a huge window
 * cannot wrap to a small figure. Each figure is held within fixed bounds; policy budgets are
 * raised to it, while the recall cuts are derived from the memory character limit. An override of
 * that limit therefore also changes the recall cuts, but leaves the policy untouched.
 */
#include "context_packs/context_budget.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "infra/config/settings.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// Dividing the maximum by `a` tests for overflow before it happens; the zero check keeps that
// division defined.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > max_u64 / a) return max_u64;
  return a * b;
}

// Multiplying first keeps the fraction: 3 percent of 150 is 450 / 100 = 4, where dividing first
// would give 3.
std::uint64_t percent(std::uint64_t window, std::uint64_t k) { return saturating_mul(window, k) / 100; }
std::uint64_t per_mille(std::uint64_t window, std::uint64_t k) { return saturating_mul(window, k) / 1000; }

std::optional<std::uint64_t> overlay_char_override() {
  static const std::optional<std::uint64_t> value = []() -> std::optional<std::uint64_t> {
    auto text = infra::env_var("MEMORY_CONTEXT_MAX_CHARS");
    if (!text) return std::nullopt;
    auto number = infra::parse_unsigned_decimal(infra::trim_whitespace(*text), max_u64);
    if (!number || *number < 500) return std::nullopt;
    return number;
  }();
  return value;
}

}  // namespace

runtime::ContextPolicy apply_to_context_policy(const ContextBudgetPlan& plan, const runtime::ContextPolicy& policy) {
  const std::uint64_t w = plan.context_window;
  const std::uint64_t s = context_budget_lane_scale;
  auto raise = [](std::uint64_t& field, std::uint64_t value) { field = std::max(field, value); };
  runtime::ContextPolicy widened = policy;
  raise(widened.retrieval_topk, std::min<std::uint64_t>(w / 32000, 16));
  raise(widened.dialogue_horizon_turns, std::min<std::uint64_t>(plan.user_message_count, 48));
  // At 200000 tokens the three terms are 9000, 3000 and 40000, so recap is 3000; the mission lane
  // is then raised to at least 24000 and the task lane to at least 12000.
  const std::uint64_t recap = std::min({std::max(percent(w, 3), std::uint64_t{9000}),
                                        std::max(per_mille(w, 15), std::uint64_t{800}), std::uint64_t{40000}});
  auto& lanes = widened.lane_budget_tokens;
  raise(lanes.mission_recap, saturating_mul(2 * s, recap));
  raise(lanes.task_state, saturating_mul(s, recap));
  raise(lanes.phase_state, saturating_mul(s, std::min(std::max(per_mille(w, 12), std::uint64_t{700}),
                                                      std::uint64_t{7000})));
  raise(lanes.evidence_cards,
        saturating_mul(s, std::min({std::max(percent(w, 6), std::uint64_t{20000}),
                                    std::max(percent(w, 3), std::uint64_t{1000}), std::uint64_t{48000}})));
  raise(lanes.recent_dialogue,
        saturating_mul(s, std::min({std::max(percent(w, 15), std::uint64_t{24000}),
                                    std::max(percent(w, 8), std::uint64_t{2000}), std::uint64_t{150000}})));
  raise(lanes.tool_envelopes,
        saturating_mul(s, std::min({std::max(percent(w, 8), std::uint64_t{24000}),
                                    std::max(percent(w, 5), std::uint64_t{1200}), std::uint64_t{64000}})));
  return widened;
}

std::uint64_t runtime_memory_overlay_char_limit(std::uint64_t context_window) {
  // The override is returned as it stands, outside the clamp. Without it 200000 tokens give 4 *
  // 2000 = 8000 characters, and windows under 70000 tokens share the floor of 2800.
  if (auto configured = overlay_char_override()) return *configured;
  return 4 * std::clamp<std::uint64_t>(context_window / 100, 700, 6000);
}

SemanticRecallRenderBudget semantic_recall_render_budget(std::uint64_t context_window) {
  const std::uint64_t limit = runtime_memory_overlay_char_limit(context_window);
  SemanticRecallRenderBudget budget;
  budget.fragment_count = std::clamp<std::uint64_t>(limit / 700, 2, 6);
  // A limit of 8000 gives 6 fragments and a share of 1333 cut to 900, so the four caps become 220,
  // 280, 420 and 480. The count is at least 2, so the division is defined. The floor of 320 can
  // exceed the share: a limit of 500 gives two fragments of 320.
  const std::uint64_t each = std::clamp<std::uint64_t>(limit / budget.fragment_count, 320, 900);
  budget.quarter_limit = std::min<std::uint64_t>(each / 4, 220);
  budget.third_limit = std::clamp<std::uint64_t>(each / 3, 120, 280);
  budget.half_limit = std::min<std::uint64_t>(each / 2, 420);
  budget.two_thirds_limit = std::min<std::uint64_t>(2 * each / 3, 480);
  return budget;
}

}  // namespace ostrel::context_packs
