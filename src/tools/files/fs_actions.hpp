#pragma once
// The shape of the files tool's dispatch rows (the table is in tool_fs.cpp):
// one row per action, each running the action's own checks (handle
// resolution with its intent, refusals, required arguments) before its
// operation.
#include <expected>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/files/fs_args.hpp"

namespace ostrel::tools {

using FsOutcome = std::expected<infra::Json, std::string>;
using FsActionRow = FsOutcome (*)(runtime::ToolSessionState& session, const FsArgs& args);
using FsTransactionalRow = FsOutcome (*)(runtime::ToolSessionState& session, const infra::Json& input);

}  // namespace ostrel::tools
