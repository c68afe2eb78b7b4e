#pragma once
// The dispatch rows of the reading actions cat, head, tail, grep and find:
// resolve `path_ref` for reading, apply the action's defaults and bounds, run
// the operation, and add the read contract to cat, head, tail and grep.
#include "runtime/session_state.hpp"
#include "tools/files/fs_actions.hpp"
#include "tools/files/fs_args.hpp"

namespace ostrel::tools {

FsOutcome run_fs_cat(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_head(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_tail(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_grep(runtime::ToolSessionState& session, const FsArgs& args);
FsOutcome run_fs_find(runtime::ToolSessionState& session, const FsArgs& args);

}  // namespace ostrel::tools
