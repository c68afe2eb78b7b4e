#pragma once
// The handlers of the built-in tools that are built, one line per feature,
// the way the IPC command table is assembled. A built-in tool missing here is
// not offered to the model; a feature that lands adds its line.
#include <memory>

#include "chat/tool_calls/tool_registry.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::chat {

ToolHandlers builtin_tool_handlers(std::shared_ptr<tools::ExecRuntimeState> processes);

}  // namespace ostrel::chat
