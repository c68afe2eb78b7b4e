// Placeholder bodies until the approval gate lands: every change is asked
// about, with nothing remembered.
#include "chat/requests/approvals.hpp"
#include "chat/tool_mutation/approval_gate.hpp"

namespace ostrel::chat {

// Asks without offering anything to remember: it forwards to the remember-option variant with
// `std::nullopt`, so both share one path and give the same three outcomes.
std::expected<bool, std::string> request_tool_mutation_approval(ChatApp& app, ChatManager& manager,
                                                                std::string_view request_id, std::string tool_call_id,
                                                                std::string_view tool_name, std::string question,
                                                                infra::Json proposal) {
  // The strings and the proposal came in by value and are moved on, so they must not be read after
  // this call; the request id and tool name are views the caller keeps alive until the answer
  // returns.
  return request_tool_mutation_approval_with_remember_option(app, manager, request_id, std::move(tool_call_id),
                                                             tool_name, std::move(question), std::move(proposal),
                                                             std::nullopt);
}

std::expected<bool, std::string> request_tool_mutation_approval_with_remember_option(
    ChatApp& app, ChatManager& manager, std::string_view request_id, std::string tool_call_id,
    std::string_view tool_name, std::string question, infra::Json proposal,
    std::optional<app::ApprovalRememberOption> remember_option) {
  // Returns the approval's own result unchanged, so a caller must check for an error before
  // reading the bool: a declined change is a value of false, not an error.
  return request_approval_response(
      app, manager, {request_id, tool_call_id, tool_name, question, std::move(proposal), std::move(remember_option)});
}

std::expected<bool, std::string> request_tool_mutation_manual_approval_with_remember_option(
    ChatApp& app, ChatManager& manager, std::string_view request_id, std::string tool_call_id,
    std::string_view tool_name, std::string question, infra::Json proposal,
    std::optional<app::ApprovalRememberOption> remember_option) {
  // Goes to the internal entry because that one takes the extra flag; the false passed here is the
  // only difference from the variant above.
  return request_approval_response_internal(
      app, manager, {request_id, tool_call_id, tool_name, question, std::move(proposal), std::move(remember_option)},
      false);
}

std::expected<void, std::string> ensure_working_location_selected_for_mutation(ChatManager&, std::string_view,
                                                                               std::string_view, std::string_view,
                                                                               std::string_view) {
  return {};
}

// Only describes the choice and stores nothing; it takes effect when a caller passes it as the
// `remember_option` of a request.
app::ApprovalRememberOption build_local_code_execution_session_remember_option() {
  return {.key = "local_code_execution", .scope = "session", .family = std::nullopt};
}

}  // namespace ostrel::chat
