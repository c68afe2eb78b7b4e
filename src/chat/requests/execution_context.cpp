/*
 * Decides on each call whether a request counts as a scheduled run, by passing its registered ids
 * and session to the scheduler's check, and bars such a run from one built-in tool.
 */
#include "chat/requests/execution_context.hpp"

#include "chat/requests/running_requests.hpp"
#include "chat/scheduler/scheduler_runs.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::chat {

bool scheduled_run_allows_builtin_tool(std::string_view name) {
  // The whole name must match: " Scheduler " is refused, "scheduler2" is allowed.
  return !infra::equals_ignore_ascii_case(infra::trim_whitespace(name), "scheduler");
}

bool VerifiedChatExecutionContext::allows_builtin_tool(std::string_view name) const {
  return !scheduled_run || scheduled_run_allows_builtin_tool(name);
}

// A missing run, a missing session or a "no" from the check gives an empty context, which allows
// every built-in tool; only a check that itself fails gives an error.
std::expected<VerifiedChatExecutionContext, std::string> verified_execution_context_for_request(
    ChatApp& app, ChatManager& manager, std::string_view request_id) {
  auto run = scheduled_run_for_request(manager, request_id);
  if (!run) return VerifiedChatExecutionContext{};
  auto session = active_session_id_for_request(manager, request_id);
  if (!session) return VerifiedChatExecutionContext{};
  auto valid = scheduled_run_execution_context_is_valid(app, run->task_id, run->run_id, *session);
  if (!valid) return std::unexpected(valid.error());
  if (!*valid) return VerifiedChatExecutionContext{};
  return VerifiedChatExecutionContext{app::ScheduledRunExecutionContext{run->task_id, run->run_id}};
}

std::expected<void, std::string> fail_if_cancelled(const std::stop_token& token) {
  return llm::ensure_stream_not_cancelled(token);
}

}  // namespace ostrel::chat
