#pragma once
// The budgets a turn scales from its context window (in tokens): the widened
// context policy, the character limit of the long-term memory block and how
// recalled fragments are cut. Complete.
#include <cstdint>

#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

// The lane scale of the default budget profile.
inline constexpr std::uint64_t context_budget_lane_scale = 4;

struct ContextBudgetPlan {
  std::uint64_t context_window = 0;
  std::uint64_t user_message_count = 0;
  std::uint64_t loaded_skill_count = 0;
  std::uint64_t registry_estimate_tokens = 0;
};

// A copy of `policy` whose numeric fields are raised to budgets scaled from
// the plan's window, never lowered; the texts are kept.
runtime::ContextPolicy apply_to_context_policy(const ContextBudgetPlan& plan, const runtime::ContextPolicy& policy);

// MEMORY_CONTEXT_MAX_CHARS (read once; counts from 500 up), else
// 4 * clamp(window / 100, 700, 6000).
std::uint64_t runtime_memory_overlay_char_limit(std::uint64_t context_window);

struct SemanticRecallRenderBudget {
  std::uint64_t fragment_count = 0;
  std::uint64_t quarter_limit = 0;
  std::uint64_t third_limit = 0;
  std::uint64_t half_limit = 0;
  std::uint64_t two_thirds_limit = 0;

  bool operator==(const SemanticRecallRenderBudget&) const = default;
};

SemanticRecallRenderBudget semantic_recall_render_budget(std::uint64_t context_window);

}  // namespace ostrel::context_packs
