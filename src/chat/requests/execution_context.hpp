#pragma once
// Whether a request is an attended chat or a scheduled run the scheduler
// store confirmed, and the stop check every wait of a turn makes.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"

namespace ostrel::chat {

// Whether a verified scheduled run may use this built-in tool: every tool but
// the scheduler (name trimmed, ASCII case ignored), so an unattended run
// cannot create further scheduled tasks.
bool scheduled_run_allows_builtin_tool(std::string_view name);

struct VerifiedChatExecutionContext {
  // Present only for a scheduled run whose ids the scheduler store confirmed.
  std::optional<app::ScheduledRunExecutionContext> scheduled_run;

  bool is_verified_scheduled_run() const { return scheduled_run.has_value(); }
  // A scheduled run may not reach the scheduler (name trimmed, ASCII case ignored).
  bool allows_builtin_tool(std::string_view name) const;
};

// Interactive unless the running request was registered with scheduled-run
// ids that the scheduler store confirms now; checked anew on every call, so a
// run that finished stops counting at once.
std::expected<VerifiedChatExecutionContext, std::string> verified_execution_context_for_request(
    ChatApp& app, ChatManager& manager, std::string_view request_id);

// The turn's form: the request record adds nothing, the registry is the one
// source of the scheduled-run ids.
inline std::expected<VerifiedChatExecutionContext, std::string> verified_execution_context_for_request(
    ChatApp& app, ChatManager& manager, std::string_view request_id, const app::ChatRequest&) {
  return verified_execution_context_for_request(app, manager, request_id);
}

// "E_REQUEST_CANCELLED" once the request was stopped.
std::expected<void, std::string> fail_if_cancelled(const std::stop_token& token);

}  // namespace ostrel::chat
