#pragma once
// The `exec` tool in the dispatcher's table: every call runs the exec tool's
// entry on the request's session, with the application's process table and
// the chat layer's approval road for runs.
#include <memory>

#include "tools/exec/managed_process.hpp"

namespace ostrel::chat {

void register_exec_tool(std::shared_ptr<tools::ExecRuntimeState> processes);

}  // namespace ostrel::chat
