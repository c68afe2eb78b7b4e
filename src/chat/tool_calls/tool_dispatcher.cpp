/*
 * Passes one call through a fixed row of checks and then runs it, with failures returned as error
 * text. `execute_tool` does the checks; `dispatch_by_name` looks up the handler only after they
 * pass, so a refused call reaches no hook and no handler.
 */
#include "chat/tool_calls/tool_dispatcher.hpp"

#include <exception>

#include "chat/requests/execution_context.hpp"
#include "chat/tool_calls/dispatch_checks.hpp"
#include "chat/turn/turn_feature_points.hpp"

namespace ostrel::chat {

namespace {

std::expected<infra::Json, std::string> dispatch_by_name(const ToolCallContext& context) {
  const ToolHandler* handler = context.turn.tools ? context.turn.tools->find(context.call.name) : nullptr;
  // A turn without a registry takes this path too. `run_before_handler` is not called for it.
  if (!handler) return run_unhandled_tool(context.app, context);
  if (auto allowed = run_before_handler(context.app, context); !allowed) return std::unexpected(std::move(allowed.error()));
  return (*handler)(context);
}

}  // namespace

const infra::Json& sent_arguments(const ToolCallContext& context) {
  return context.sent_input ? *context.sent_input : context.call.input;
}

std::expected<infra::Json, std::string> execute_tool(const ToolCallContext& context,
                                                     const std::set<std::string>& enabled) {
  const std::string& name = context.call.name;
  if (auto allowed = ensure_tool_enabled_for_request(name, enabled); !allowed)
    return std::unexpected(std::move(allowed.error()));
  auto execution = verified_execution_context_for_request(context.app, context.manager, context.request_id);
  if (!execution) return std::unexpected(std::move(execution.error()));
  if (execution->is_verified_scheduled_run() && !execution->allows_builtin_tool(name))
    return std::unexpected(scheduled_run_refusal(name));
  // The try covers the lookup, the hooks and the handler. An exception from the checks above, or
  // one not derived from `std::exception`, leaves this function.
  try {
    return dispatch_by_name(context);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace ostrel::chat
