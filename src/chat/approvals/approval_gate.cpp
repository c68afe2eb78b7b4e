/*
 * Turns a tool's wish to change something into an approval request, and recognises the value that
 * stands for a refusal. The three public request functions differ only in two settings, the
 * remember option and whether automatic review is allowed, and all go through one helper. The
 * folder check is separate and has to be called by the tool before it asks. The refusal payload
 * and its recogniser share one message constant, so they must change together.
 */
#include "chat/approvals/approval_gate.hpp"

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

namespace {

std::expected<bool, std::string> ask(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                     std::string_view tool_call_id, std::string_view tool_name,
                                     std::string_view question, infra::Json proposal,
                                     std::optional<app::ApprovalRememberOption> remember_option,
                                     bool allow_auto_review) {
  // The braces fill the request by position, and its first four values are all text, so a swapped
  // pair would still compile. The views of the call id and question refer to the wrappers' own
  // string parameters, which live until this call returns.
  return request_approval_response_internal(
      app, manager, {request_id, tool_call_id, tool_name, question, std::move(proposal), std::move(remember_option)},
      allow_auto_review);
}

}  // namespace

std::expected<bool, std::string> request_tool_mutation_approval(ChatApp& app, ChatManager& manager,
                                                                std::string_view request_id, std::string tool_call_id,
                                                                std::string_view tool_name, std::string question,
                                                                infra::Json proposal) {
  // nullopt means that no remember choice is offered, so an approval given here covers this one
  // change.
  return ask(app, manager, request_id, tool_call_id, tool_name, question, std::move(proposal), std::nullopt, true);
}

std::expected<bool, std::string> request_tool_mutation_approval_with_remember_option(
    ChatApp& app, ChatManager& manager, std::string_view request_id, std::string tool_call_id,
    std::string_view tool_name, std::string question, infra::Json proposal,
    std::optional<app::ApprovalRememberOption> remember_option) {
  return ask(app, manager, request_id, tool_call_id, tool_name, question, std::move(proposal),
             std::move(remember_option), true);
}

std::expected<bool, std::string> request_tool_mutation_manual_approval_with_remember_option(
    ChatApp& app, ChatManager& manager, std::string_view request_id, std::string tool_call_id,
    std::string_view tool_name, std::string question, infra::Json proposal,
    std::optional<app::ApprovalRememberOption> remember_option) {
  // The final false is the sole difference from the function above: the model review may not
  // answer this request.
  return ask(app, manager, request_id, tool_call_id, tool_name, question, std::move(proposal),
             std::move(remember_option), false);
}

std::expected<void, std::string> ensure_working_location_selected_for_mutation(ChatManager& manager,
                                                                               std::string_view session_id,
                                                                               std::string_view request_id,
                                                                               std::string_view tool_call_id,
                                                                               std::string_view action_label) {
  // An empty id is turned into nullopt, so the resolver sees "no session" instead of a session
  // whose name is empty.
  const std::optional<std::string> session =
      session_id.empty() ? std::nullopt : std::optional<std::string>(std::string(session_id));
  auto folder = runtime::resolve_workspace_dir(*manager.sessions, session);
  // A resolver error returns before the folder is examined, so it never carries the
  // WORKING_LOCATION_NOT_READY prefix.
  if (!folder) return std::unexpected(folder.error());
  return check_working_location_ready(*folder, session_id, request_id, tool_call_id, action_label);
}

std::expected<void, std::string> check_working_location_ready(const std::filesystem::path& folder,
                                                              std::string_view session_id,
                                                              std::string_view request_id,
                                                              std::string_view tool_call_id,
                                                              std::string_view action_label) {
  // The error_code overload reports a failed lookup without throwing. A missing folder and
  // unreadable metadata both end in the error below, and exists() only inspects the status already
  // fetched, without a second disk access.
  std::error_code ec;
  const auto status = std::filesystem::status(folder, ec);
  if (!ec && std::filesystem::exists(status)) return {};
  return std::unexpected(fmt::format(
      "WORKING_LOCATION_NOT_READY: {} requires a writable session folder for session '{}' (request='{}', "
      "tool_call='{}')",
      action_label, session_id, request_id, tool_call_id));
}

infra::Json approval_rejected_payload(std::string_view action, const infra::Json& proposal) {
  // The proposal is copied in, so the model can see exactly what was declined.
  return infra::Json{{"success", false},
                     {"status", "rejected"},
                     {"action", std::string(action)},
                     {"proposal", proposal},
                     {"message", std::string(approval_rejected_message)}};
}

bool is_approval_rejected_payload(const infra::Json& value) {
  if (!value.is_object()) return false;
  auto success = value.find("success");
  // Each field is tested for presence and type before it is read, so a payload with "success":
  // "no" gives false instead of a type error.
  if (success == value.end() || !success->is_boolean() || success->get<bool>()) return false;
  auto status = value.find("status");
  if (status == value.end() || !status->is_string() ||
      !infra::equals_ignore_ascii_case(infra::trim_whitespace(status->get_ref<const std::string&>()), "rejected"))
    return false;
  auto message = value.find("message");
  // The message comparison keeps case, unlike the status one: " Rejected " passes as a status, but
  // a tool's own failure with status "rejected" and another message does not count as the user's
  // refusal.
  return message != value.end() && message->is_string() &&
         infra::trim_whitespace(message->get_ref<const std::string&>()) == approval_rejected_message;
}

}  // namespace ostrel::chat
