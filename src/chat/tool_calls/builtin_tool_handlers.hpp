#pragma once
// The built-in tools, one registration line per tool, the way the IPC command
// table is assembled. Each tool's folder registers its definition and its
// handler together (`register_<tool>_tool`); the lines run in the catalogue's
// fixed order (web_fetch, files, office, skills, mcp, python, runtime, exec,
// ask, scheduler, user, images, stat, report, tool_result_read), which is the
// order of `ToolHandlers::definitions`.
#include <memory>

#include "chat/tool_calls/tool_registry.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::chat {

ToolHandlers builtin_tool_handlers(std::shared_ptr<tools::ExecRuntimeState> processes);

}  // namespace ostrel::chat
