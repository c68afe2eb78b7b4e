#include "chat/files/files_tool.hpp"

#include "chat/files/rules_file_approval.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "tools/files/tool_fs.hpp"

namespace ostrel::chat {

void register_files_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "files.json", .with_lineage = true}),
               [](const ToolCallContext& context) -> std::expected<infra::Json, std::string> {
                 if (auto answered = ask_before_changing_rules(context)) return std::move(*answered);
                 return tools::tool_fs(context.session, context.call.input);
               });
}

}  // namespace ostrel::chat
