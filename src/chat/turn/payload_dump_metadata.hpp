#pragma once
// The metadata a step's payload dump carries under "turn_diagnostics" in the
// debug log profile: the step's light diagnostic record and, under
// "context_budget", how the step's context was assembled and fitted. Pure:
// the values are read, nothing is written. Objects keep sorted keys.
#include <optional>

#include "context_packs/turn_diagnostic_record.hpp"
#include "chat/step_messages/step_messages.hpp"
#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// The record's JSON with "context_budget" set when the step messages are given.
infra::Json build_turn_payload_dump_metadata(const context_packs::TurnDiagnosticRecord& record, const PreparedStepMessages* step,
                                             const runtime::ContextPolicy* policy,
                                             const runtime::SessionMission* mission);

// The six sections of `context_packs::context_budget_section`.
infra::Json build_context_budget_debug_metadata(const PreparedStepMessages& step, const runtime::ContextPolicy* policy,
                                                const runtime::SessionMission* mission);

}  // namespace ostrel::chat
