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

// The built-in tools' registrations, made once without processes; their
// handlers are never run. Where a registry was assembled without a built-in
// tool's hooks (a test's stand-in under its name, or none at all), a call of
// that name is still handled as that tool's.
const ToolHandlers& builtin_tool_registrations();

// The hooks the common steps use for a call of `name`: those the turn's
// registry holds under it, unless empty; else the built-in tool's of that name.
const ToolHooks* tool_hooks(const ToolHandlers* registered, std::string_view name,
                            ToolNameMatch match = ToolNameMatch::any_case);

}  // namespace ostrel::chat
