#pragma once
// The turn setup's read of the session's turn context index: the whole file
// as JSON, and whether it lists tool continuity records and summary lines
// (its key references). A missing or unreadable index is absent.
#include <optional>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

std::optional<infra::Json> load_turn_context_index(const runtime::SessionState& session);

bool turn_context_index_has_records(const infra::Json& index);
bool turn_context_index_has_summaries(const infra::Json& index);

}  // namespace ostrel::chat
