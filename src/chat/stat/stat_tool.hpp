#pragma once
// The `stat` tool's handler: the usage action answered for the session whose
// request made the call (tools/stat/stat_usage.hpp).
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

void register_stat_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
