#pragma once
// The gate every tool passes before it changes the user's machine or the
// managed runtime: the working folder check, the approval question with an
// optional remember-for-this-session choice, and the declined-approval value.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

// True when approved, false when declined, or the error text.
std::expected<bool, std::string> request_tool_mutation_approval(ChatApp& app, ChatManager& manager,
                                                                std::string_view request_id, std::string tool_call_id,
                                                                std::string_view tool_name, std::string question,
                                                                infra::Json proposal);
std::expected<bool, std::string> request_tool_mutation_approval_with_remember_option(
    ChatApp& app, ChatManager& manager, std::string_view request_id, std::string tool_call_id,
    std::string_view tool_name, std::string question, infra::Json proposal,
    std::optional<app::ApprovalRememberOption> remember_option);
// The same with the model review of the auto_review mode switched off.
std::expected<bool, std::string> request_tool_mutation_manual_approval_with_remember_option(
    ChatApp& app, ChatManager& manager, std::string_view request_id, std::string tool_call_id,
    std::string_view tool_name, std::string question, infra::Json proposal,
    std::optional<app::ApprovalRememberOption> remember_option);

// Fails (asking nothing) when the session has no working folder a change may write into.
std::expected<void, std::string> ensure_working_location_selected_for_mutation(ChatManager& manager,
                                                                               std::string_view session_id,
                                                                               std::string_view request_id,
                                                                               std::string_view tool_call_id,
                                                                               std::string_view action_label);

app::ApprovalRememberOption build_local_code_execution_session_remember_option();

}  // namespace ostrel::chat
