/*
 * Makes a render call of the report tool wait for a working folder: the feature's before_handler
 * hook checks the call and passes a failed selection back as its error, while other calls go
 * through untouched.
 */
#include "chat/report/report_turn_feature.hpp"

#include <utility>

#include "chat/approvals/approval_gate.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"

namespace ostrel::chat {

namespace {

// Collect needs no folder, so it is not matched, nor is a missing action, which the tool treats as
// collect.
bool is_report_render(const llm::ToolUseRequest& call) {
  if (call.name != "report" || !call.input.is_object()) return false;
  auto action = call.input.find("action");
  return action != call.input.end() && action->is_string() &&
         (*action == "render_fast" || *action == "render_html");
}

std::expected<void, std::string> working_folder_for_render(const ToolCallContext& context) {
  if (!is_report_render(context.call)) return {};
  if (auto located = ensure_working_location_selected_for_mutation(context.manager, context.session_id,
                                                                   context.request_id, context.call.id,
                                                                   "Generate report file");
      !located)
    return std::unexpected(std::move(located.error()));
  return {};
}

struct NoState {};

}  // namespace

TurnFeature report_turn_feature() {
  return turn_feature<NoState>({.name = "report", .before_handler = working_folder_for_render});
}

}  // namespace ostrel::chat
