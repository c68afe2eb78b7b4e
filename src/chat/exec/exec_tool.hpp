#pragma once
// The `exec` tool's handler: every call runs the exec tool's
// entry on the request's session, with the application's process table and
// the chat layer's approval road for runs.
#include <memory>

#include "chat/tool_calls/tool_registry.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::chat {

void register_exec_tool(ToolHandlers& handlers, std::shared_ptr<tools::ExecRuntimeState> processes);

}  // namespace ostrel::chat
