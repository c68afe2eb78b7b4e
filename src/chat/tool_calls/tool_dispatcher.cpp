#include "chat/tool_calls/tool_dispatcher.hpp"

#include <exception>

#include "chat/requests/execution_context.hpp"
#include "chat/tool_calls/dispatch_checks.hpp"
#include "chat/mcp/mcp_tool_path.hpp"
#include "chat/approvals/approval_gate.hpp"

namespace ostrel::chat {

namespace {

// A report that renders a file needs a working folder first.
bool is_report_render(const llm::ToolUseRequest& call) {
  if (call.name != "report" || !call.input.is_object()) return false;
  auto action = call.input.find("action");
  return action != call.input.end() && action->is_string() &&
         (*action == "render_fast" || *action == "render_html");
}

std::expected<infra::Json, std::string> dispatch_by_name(const ToolCallContext& context) {
  const ToolHandler* handler = context.turn.tools ? context.turn.tools->find(context.call.name) : nullptr;
  if (!handler) return run_mcp_tool_call(context);
  if (is_report_render(context.call))
    if (auto located = ensure_working_location_selected_for_mutation(context.manager, context.session_id,
                                                                     context.request_id, context.call.id,
                                                                     "Generate report file");
        !located)
      return std::unexpected(std::move(located.error()));
  return (*handler)(context);
}

}  // namespace

std::expected<infra::Json, std::string> execute_tool(const ToolCallContext& context,
                                                     const std::set<std::string>& enabled) {
  const std::string& name = context.call.name;
  if (auto allowed = ensure_tool_enabled_for_request(name, enabled); !allowed)
    return std::unexpected(std::move(allowed.error()));
  auto execution = verified_execution_context_for_request(context.app, context.manager, context.request_id);
  if (!execution) return std::unexpected(std::move(execution.error()));
  if (execution->is_verified_scheduled_run() && !execution->allows_builtin_tool(name))
    return std::unexpected(scheduled_run_refusal(name));
  if (auto intent = guard_image_tool_requires_explicit_intent(context.turn.latest_user_turn_images_only, name); !intent)
    return std::unexpected(std::move(intent.error()));
  try {
    return dispatch_by_name(context);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace ostrel::chat
