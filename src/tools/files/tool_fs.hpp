#pragma once
// The files tool's single entry. It logs the call, expires stale
// transactional writes, routes the transactional actions, reads `FsArgs` for
// every other action and runs the action's row of its dispatch table (one
// row per action). The result is the operation's object or failure text,
// passed on unchanged.
#include <expected>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// The caller keeps `session`, with the changes made here, for the next call of
// the request: pending transactional writes live in it between calls.
std::expected<infra::Json, std::string> tool_fs(runtime::ToolSessionState& session, const infra::Json& input);

}  // namespace ostrel::tools
