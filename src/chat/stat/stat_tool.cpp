/*
 * Registers the stat tool under the definition in stat.json, with a handler that passes on the
 * calling session's id and the input.
 */
#include "chat/stat/stat_tool.hpp"

#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "tools/stat/stat_usage.hpp"

namespace ostrel::chat {

void register_stat_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "stat.json"}), [](const ToolCallContext& context) {
    return tools::stat_usage_for_input(context.session_id, context.call.input);
  });
}

}  // namespace ostrel::chat
