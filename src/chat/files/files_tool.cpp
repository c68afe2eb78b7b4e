#include "chat/files/files_tool.hpp"

#include "chat/files/rules_file_approval.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "tools/files/tool_fs.hpp"

namespace ostrel::chat {
namespace {

// An "append" with a "write_id" key is a chunk of a transactional write even
// when the model sent that key as null (where it then fails), so the key the
// turn stripped goes back in.
infra::Json with_sent_write_id(const ToolCallContext& context) {
  const infra::Json& sent = sent_arguments(context);
  infra::Json input = context.call.input;
  if (input.is_object() && !input.contains("write_id") && sent.is_object() && sent.contains("write_id"))
    input["write_id"] = sent["write_id"];
  return input;
}

}  // namespace

void register_files_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "files.json", .with_lineage = true}),
               [](const ToolCallContext& context) -> std::expected<infra::Json, std::string> {
                 if (auto answered = ask_before_changing_rules(context)) return std::move(*answered);
                 return tools::tool_fs(context.session, with_sent_write_id(context));
               });
}

}  // namespace ostrel::chat
