#pragma once
// The gate every tool passes before it changes the user's machine or the
// managed runtime: the working folder check, the approval question with an
// optional remember-for-this-session choice, and the declined-approval value.
//
// A tool's order: check the working folder (on error fail and ask nothing),
// build the question and proposal, ask through one of the three request
// operations; approved: make the change; declined: answer
// `approval_rejected_payload` as the successful result and change nothing;
// error: fail with it. The round trip itself (full_access, the auto_review
// model review, remembered approvals, the unattended scheduled run, the user)
// is `request_approval_response_internal`; the gate never settles an approval
// on its own. The remember choice is applied by `submit_approval_response`,
// only when the user approved.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/requests/approvals.hpp"  // remember_session_approval, session_has_remembered_approval
#include "infra/text/json.hpp"
#include "tools/exec/policy/exec_remember_option.hpp"

namespace ostrel::chat {

inline constexpr std::string_view approval_rejected_message = "User rejected the proposed mutation.";

// True when approved, false when declined, or the error text. The model
// review of the auto_review mode may decide.
std::expected<bool, std::string> request_tool_mutation_approval(ChatApp& app, ChatManager& manager,
                                                                std::string_view request_id, std::string tool_call_id,
                                                                std::string_view tool_name, std::string question,
                                                                infra::Json proposal);
// The same, offering the user to remember the approval for the session.
std::expected<bool, std::string> request_tool_mutation_approval_with_remember_option(
    ChatApp& app, ChatManager& manager, std::string_view request_id, std::string tool_call_id,
    std::string_view tool_name, std::string question, infra::Json proposal,
    std::optional<app::ApprovalRememberOption> remember_option);
// The same with the model review of the auto_review mode switched off.
std::expected<bool, std::string> request_tool_mutation_manual_approval_with_remember_option(
    ChatApp& app, ChatManager& manager, std::string_view request_id, std::string tool_call_id,
    std::string_view tool_name, std::string question, infra::Json proposal,
    std::optional<app::ApprovalRememberOption> remember_option);

// The session's workspace folder (the user-data root for an empty session
// id), created on demand; the resolver's error unchanged, or
// "WORKING_LOCATION_NOT_READY: ..." when the folder's metadata cannot be read.
std::expected<void, std::string> ensure_working_location_selected_for_mutation(ChatManager& manager,
                                                                               std::string_view session_id,
                                                                               std::string_view request_id,
                                                                               std::string_view tool_call_id,
                                                                               std::string_view action_label);
// The second step alone, for a folder already resolved.
std::expected<void, std::string> check_working_location_ready(const std::filesystem::path& folder,
                                                              std::string_view session_id,
                                                              std::string_view request_id,
                                                              std::string_view tool_call_id,
                                                              std::string_view action_label);

// Built where the exec policy, which offers it, can reach it.
using tools::build_local_code_execution_session_remember_option;

// {"action", "message", "proposal", "status": "rejected", "success": false}, keys sorted.
infra::Json approval_rejected_payload(std::string_view action, const infra::Json& proposal);

// True for an object with "success" false, a "status" that trimmed is
// "rejected" in any ASCII case, and the rejection message exactly (trimmed).
bool is_approval_rejected_payload(const infra::Json& value);

}  // namespace ostrel::chat
