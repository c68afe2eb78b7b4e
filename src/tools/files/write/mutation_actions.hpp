#pragma once
// The dispatch rows of the actions that change the tree: cp, mv, rm, mkdir,
// touch and materialize. Each resolves its handles with the intent the action
// needs and refuses what the action refuses before its operation runs.
#include "runtime/session_state.hpp"
#include "tools/files/fs_actions.hpp"
#include "tools/files/fs_args.hpp"

namespace ostrel::tools {

FsOutcome run_fs_cp(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_mv(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_rm(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_mkdir(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_touch(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_materialize(runtime::ToolSessionState& session, const FsArgs& args);

}  // namespace ostrel::tools
