/*
 * Registers a handler under the definition in web_fetch.json that forwards each call's arguments,
 * session and stop token to the fetch function and returns its result.
 */
#include "chat/web_fetch/web_fetch_tool.hpp"

#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "tools/web_fetch/tool_web_fetch.hpp"

namespace ostrel::chat {

void register_web_fetch_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "web_fetch.json"}), [](const ToolCallContext& context) {
    return tools::tool_web_fetch::tool_web_fetch(sent_arguments(context), context.session, context.stop);
  });
}

}  // namespace ostrel::chat
