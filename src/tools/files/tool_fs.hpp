#pragma once
// The files tool's single entry. It logs the call, expires stale
// transactional writes, routes the transactional actions, reads `FsArgs` and
// the lineage arguments (a `lineage_confidence` that is not text fails the
// call) for every other action and runs the action's row of its dispatch
// table (one row per action). The result is the operation's object, with the
// declared lineage merged onto it and its `result_summary`, or the failure
// text.
#include <expected>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// The caller keeps `session`, with the changes made here, for the next call of
// the request: pending transactional writes live in it between calls.
std::expected<infra::Json, std::string> tool_fs(runtime::ToolSessionState& session, const infra::Json& input);

}  // namespace ostrel::tools
