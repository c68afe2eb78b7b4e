/*
 * Registers the handler that reads a stored tool result, using the calling session and the call's
 * input.
 */
#include "chat/tool_result_read/tool_result_read_tool.hpp"

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "tools/tool_result_read/tool_result_read.hpp"

namespace ostrel::chat {

void register_tool_result_read_tool(ToolHandlers& handlers) {
  // Registering again replaces the earlier entry instead of failing.
  handlers.insert_or_assign(
      "tool_result_read",
      [](const ToolCallContext& context) { return tools::tool_tool_result_read(context.session, context.call.input); },
      {.capability_label = "result_read"});
}

}  // namespace ostrel::chat
