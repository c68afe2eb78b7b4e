#include "chat/office/office_tool.hpp"

#include <optional>

#include "chat/exec/exec_run_gate.hpp"
#include "chat/managed_runtime/runtime_tool.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/files/user_data_paths.hpp"
#include "tools/office/tool_office.hpp"

namespace ostrel::chat {

void register_office_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "office.json"}), [](const ToolCallContext& context) {
    auto resources = infra::resource_dir();
    std::optional<std::filesystem::path> resource_folder;
    if (resources) resource_folder = std::move(*resources);
    // The version the runtime tool prepares when the model names none, so the
    // plan's `runtime.apply_sync` asks for an interpreter it can make.
    return tools::tool_office_with_resource_dir(resource_folder, context.session.session_dir, context.call.input,
                                                normalized_python_version(std::nullopt),
                                                {.stop = context.stop,
                                                 .tool_call_id = context.call.id,
                                                 .approve_builder_run = [&context](const tools::ExecRunApprovalRequest& request) {
                                                   return approve_exec_run(context.app, context.manager,
                                                                           context.session_id, context.request_id,
                                                                           context.call.id, request);
                                                 }});
  });
}

}  // namespace ostrel::chat
