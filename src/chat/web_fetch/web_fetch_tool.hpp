#pragma once
// The `web_fetch` tool's handler: the call's input run for the session whose
// request made it, on the request's task and stop token
// (tools/web_fetch/tool_web_fetch.hpp).
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

void register_web_fetch_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
