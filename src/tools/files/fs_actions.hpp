#pragma once
// The dispatch table of the files tool: one row per action, each running the
// action's own checks (handle resolution with its intent, refusals, required
// arguments) before its operation. Action names are compared exactly.
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/files/fs_args.hpp"

namespace ostrel::tools {

using FsOutcome = std::expected<infra::Json, std::string>;
using FsActionRow = FsOutcome (*)(runtime::ToolSessionState& session, const FsArgs& args);
using FsTransactionalRow = FsOutcome (*)(runtime::ToolSessionState& session, const infra::Json& input);

// The row of an action read through `FsArgs`, or null for an unknown action.
FsActionRow find_fs_action(std::string_view action);

// The row of a transactional request ("begin_write", "finish_write",
// "abort_write", and "append" when the input has a "write_id" key, whatever
// its value), or null when the raw action is none of them.
FsTransactionalRow find_transactional_fs_action(std::string_view raw_action, const infra::Json& input);

}  // namespace ostrel::tools
