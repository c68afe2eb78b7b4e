#pragma once
// The `images` tool's handler: inspect and analyze over the call's session
// state (tools/images/images_tool.hpp), with local paths read only inside the
// session's readable folders.
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

void register_images_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
