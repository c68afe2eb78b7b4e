#pragma once
// The `office` tool: plans an Office task's workspace in the session folder
// and, as the runtime, builder and QA actions land, drives the rest of the
// loop. The body is tools/office/tool_office.hpp.
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

// Puts the tool into the handlers under "office".
void register_office_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
