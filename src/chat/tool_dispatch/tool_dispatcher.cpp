/*
 * Routes one tool call to its executor. execute_tool runs the request's checks in order and stops
 * at the first refusal; then dispatch_by_name looks the name up in the process-wide handler table
 * and falls back to the MCP path when nothing is registered. Refusals and standard exceptions from
 * the dispatch both come back as error text.
 */
#include "chat/tool_dispatch/tool_dispatcher.hpp"

#include <exception>

#include "chat/requests/execution_context.hpp"
#include "chat/tool_dispatch/dispatch_checks.hpp"
#include "chat/tool_dispatch/mcp_tool_path.hpp"
#include "chat/tool_mutation/approval_gate.hpp"

namespace ostrel::chat {

// Gives back the handler it displaced, which is what lets ScopedToolHandler restore it later.
std::optional<ToolHandler> ToolHandlers::register_tool(std::string name, ToolHandler handler) {
  std::lock_guard lock(mutex_);
  std::optional<ToolHandler> replaced;
  if (auto it = handlers_.find(name); it != handlers_.end()) replaced = std::move(it->second);
  handlers_[std::move(name)] = std::move(handler);
  return replaced;
}

void ToolHandlers::unregister_tool(const std::string& name) {
  std::lock_guard lock(mutex_);
  handlers_.erase(name);
}

// Returns a copy, so the handler runs without the lock held and may itself use the table, and
// replacing the entry meanwhile does not affect a running call.
std::optional<ToolHandler> ToolHandlers::find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return std::nullopt;
  return it->second;
}

ToolHandlers& tool_handlers() {
  static auto* table = new ToolHandlers;  // never destroyed: tool threads may outlive static destruction
  return *table;
}

// The initialiser of replaced_ reads name_, so name_ must be declared before it in the class.
ScopedToolHandler::ScopedToolHandler(std::string name, ToolHandler handler)
    : name_(std::move(name)), replaced_(tool_handlers().register_tool(name_, std::move(handler))) {}

// Scopes for the same name must end in reverse order: if A is replaced by B and then C, ending C
// restores B and ending B restores A.
ScopedToolHandler::~ScopedToolHandler() {
  if (replaced_) {
    tool_handlers().register_tool(name_, std::move(*replaced_));
  } else {
    tool_handlers().unregister_tool(name_);
  }
}

namespace {

// A report that renders a file needs a working folder first.
bool is_report_render(const llm::ToolUseRequest& call) {
  // A missing or non-string action counts as no render, so the call still reaches the handler,
  // which gets to judge the input.
  if (call.name != "report" || !call.input.is_object()) return false;
  auto action = call.input.find("action");
  return action != call.input.end() && action->is_string() &&
         (*action == "render_fast" || *action == "render_html");
}

std::expected<infra::Json, std::string> dispatch_by_name(const ToolCallContext& context) {
  auto handler = tool_handlers().find(context.call.name);
  // A registered handler takes precedence over an MCP tool of the same name.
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
  // Only a verified scheduled run is held to its own list of built-in tools, in addition to the
  // enabled set checked above.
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
