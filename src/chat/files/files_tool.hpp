#pragma once
// The `files` tool's handler: every call runs the files tool
// entry on the request's session state, which keeps the changes (pending
// chunked writes among them) for the request's next call.
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

void register_files_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
