#pragma once
// The `office` tool: plans an Office task's workspace in the session folder,
// checks the office runtime, runs the model's builder (after the same
// approval road as an exec run) and the inspect script, and confirms the
// final file. The body is tools/office/tool_office.hpp.
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

// Puts the tool into the handlers under "office".
void register_office_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
