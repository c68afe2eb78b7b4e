/*
 * Widens a copy of the session's context policy to suit the turn's window. Each budget is a share
 * of the window held between a floor and a cap, multiplied by the lane scale and then passed
 * through one raising step, so a larger value already in the policy survives.
 */
#include "context_packs/turn_analysis/context_budget_plan.hpp"
#include "infra/saturating.hpp"

#include <algorithm>
#include <limits>

namespace ostrel::context_packs {

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// Multiplying before dividing keeps small shares exact, and an overflowing product sticks at the
// maximum instead of wrapping round to a tiny budget.
std::uint64_t percent(std::uint64_t window, std::uint64_t k) { return infra::saturating_mul(window, k) / 100; }
std::uint64_t per_mille(std::uint64_t window, std::uint64_t k) { return infra::saturating_mul(window, k) / 1000; }

}  // namespace

runtime::ContextPolicy apply_to_context_policy(const ContextBudgetPlan& plan, const runtime::ContextPolicy& policy) {
  const std::uint64_t w = plan.context_window;
  const std::uint64_t s = context_budget_lane_scale;
  auto raise = [](std::uint64_t& field, std::uint64_t value) { field = std::max(field, value); };
  runtime::ContextPolicy widened = policy;
  raise(widened.retrieval_topk, std::min<std::uint64_t>(w / 32000, 16));
  raise(widened.dialogue_horizon_turns, std::min<std::uint64_t>(plan.user_message_count, 48));
  // A window of 200000 gives min(9000, 3000, 40000) = 3000, so the mission recap is raised to at
  // least 24000 and the task state to at least 12000.
  const std::uint64_t recap = std::min({std::max(percent(w, 3), std::uint64_t{9000}),
                                        std::max(per_mille(w, 15), std::uint64_t{800}), std::uint64_t{40000}});
  auto& lanes = widened.lane_budget_tokens;
  raise(lanes.mission_recap, infra::saturating_mul(2 * s, recap));
  raise(lanes.task_state, infra::saturating_mul(s, recap));
  raise(lanes.phase_state, infra::saturating_mul(s, std::min(std::max(per_mille(w, 12), std::uint64_t{700}),
                                                      std::uint64_t{7000})));
  raise(lanes.evidence_cards,
        infra::saturating_mul(s, std::min({std::max(percent(w, 6), std::uint64_t{20000}),
                                    std::max(percent(w, 3), std::uint64_t{1000}), std::uint64_t{48000}})));
  // A window of 200000 gives min(30000, 16000, 150000) = 16000, hence 64000 after scaling.
  raise(lanes.recent_dialogue,
        infra::saturating_mul(s, std::min({std::max(percent(w, 15), std::uint64_t{24000}),
                                    std::max(percent(w, 8), std::uint64_t{2000}), std::uint64_t{150000}})));
  raise(lanes.tool_envelopes,
        infra::saturating_mul(s, std::min({std::max(percent(w, 8), std::uint64_t{24000}),
                                    std::max(percent(w, 5), std::uint64_t{1200}), std::uint64_t{64000}})));
  return widened;
}

}  // namespace ostrel::context_packs
