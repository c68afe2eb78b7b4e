/*
 * Registers the exec tool's handler, which turns each tool call into an ExecCallContext for
 * tools::tool_exec. Session, ids and stop signal come from the call, the process table is shared
 * by all calls, and approval questions travel back through a callback into the chat layer.
 */
#include "chat/exec/exec_tool.hpp"

#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/exec/exec_run_gate.hpp"
#include "tools/exec/tool_exec.hpp"

namespace ostrel::chat {

void register_exec_tool(ToolHandlers& handlers, std::shared_ptr<tools::ExecRuntimeState> processes) {
  // The shared pointer is captured by value, so the process table lives as long as the registered
  // handler.
  handlers.add(builtin_tool_definition({.file = "exec.json", .with_lineage = true}), [processes](const ToolCallContext& call) {
    tools::ExecCallContext context{
        .processes = *processes,
        .session = call.session,
        .session_id = std::string(call.session_id),
        .request_id = std::string(call.request_id),
        .tool_call_id = call.call.id,
        .approve_run =
            [&call](const tools::ExecRunApprovalRequest& request) {
              // The callback refers to the call rather than copying it, so it may run only while
              // this handler is still executing.
              return approve_exec_run(call.app, call.manager, call.session_id, call.request_id, call.call.id,
                                      request);
            },
        .stop = call.stop,
    };
    return tools::tool_exec(call.call.input, context);
  });
}

}  // namespace ostrel::chat
