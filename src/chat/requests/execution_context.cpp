#include "chat/requests/execution_context.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::chat {

bool VerifiedChatExecutionContext::allows_builtin_tool(std::string_view name) const {
  if (!scheduled_run) return true;
  return !infra::equals_ignore_ascii_case(infra::trim_whitespace(name), "scheduler");
}

std::expected<VerifiedChatExecutionContext, std::string> verified_execution_context_for_request(
    ChatApp&, ChatManager&, std::string_view, const app::ChatRequest&) {
  return VerifiedChatExecutionContext{};
}

std::expected<void, std::string> fail_if_cancelled(const std::stop_token& token) {
  return llm::ensure_stream_not_cancelled(token);
}

}  // namespace ostrel::chat
