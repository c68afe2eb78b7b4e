#pragma once
// The built-in tools that are built, one registration line per tool, the way
// the IPC command table is assembled. Each tool's folder registers its
// definition and its handler together (`register_<tool>_tool`); the lines run
// in the catalogue's fixed order (files, office, mcp, runtime, exec, ask, user, stat),
// which is the order of `ToolHandlers::definitions`. A tool that is not built
// has no line and is not offered; a tool that lands adds its line.
#include <memory>

#include "chat/tool_calls/tool_registry.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::chat {

ToolHandlers builtin_tool_handlers(std::shared_ptr<tools::ExecRuntimeState> processes);

}  // namespace ostrel::chat
