#pragma once
// The context budget plan of a turn: the session's context policy widened
// for the turn's context window (in tokens). Numeric fields are only ever
// raised; products saturate instead of overflowing. Pure.
#include <cstdint>

#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

// The lane scale of the default budget profile.
inline constexpr std::uint64_t context_budget_lane_scale = 4;

struct ContextBudgetPlan {
  std::uint64_t context_window = 0;  // at least 64000 as the turn setup builds it
  std::uint64_t user_message_count = 0;
  std::uint64_t loaded_skill_count = 0;
  // The turn's registry pack estimate; apply_to_context_policy does not read them.
  std::uint64_t registry_tokens = 0;
  std::uint64_t skill_doc_tokens = 0;
  std::uint64_t resource_tokens = 0;
};

// A copy of `policy` whose top-k, dialogue horizon and six lanes are raised
// to the budgets scaled from the plan's window, never lowered; the texts are kept.
runtime::ContextPolicy apply_to_context_policy(const ContextBudgetPlan& plan, const runtime::ContextPolicy& policy);

}  // namespace ostrel::context_packs
