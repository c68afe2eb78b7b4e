#pragma once
// Context packs that must fit a character budget. The budgeted rendering
// shares what the budget leaves beside the fixed format among the six lanes,
// round by round in proportion to per-lane weights, each lane getting at most
// what it needs; it uses two short guardrail lines. The minimal rendering
// keeps only the mission essentials, the task and the phase. Pure functions;
// the allocation ends after at most about (budget + 6) rounds.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/context_pack_draft.hpp"

namespace ostrel::context_packs {

// The two short guardrail lines of a budgeted pack.
const std::vector<std::string>& short_context_pack_guardrail_lines();

// Weights or granted characters, in lane order.
using ContextPackLaneSizes = std::array<std::uint64_t, 6>;

// The characters granted to each lane, in lane order.
ContextPackLaneSizes allocate_context_pack_lanes(const ContextPackDraft& draft, const ContextPackLaneSizes& weights,
                                                   std::uint64_t budget);

// At or below the fixed size (494 characters with guardrails, 292 without)
// the lanes are empty or "none" and the text is longer than the budget.
std::string render_context_pack_with_budget(const ContextPackDraft& draft, const ContextPackLaneSizes& weights,
                                            std::uint64_t budget);

std::string render_minimal_context_pack_text(const ContextPackDraft& draft);

// "frontend_only: N cards captured; UI-only, not grounding corpus." when the
// text holds the evidence notice; else the text trimmed, or "none".
std::string compact_context_pack_evidence(std::string_view text);

}  // namespace ostrel::context_packs
