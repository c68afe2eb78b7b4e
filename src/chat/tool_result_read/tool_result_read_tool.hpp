#pragma once
// The `tool_result_read` tool's handler: reads back exact
// slices of a tool result stored in the calling session's folder.
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

// Offered through its TOOL.md folder in the resource folder's `tools`.
void register_tool_result_read_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
