#include "chat/seams/request_lifecycle.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/stream_errors.hpp"
#include "runtime/user_preferences.hpp"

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

std::string resolve_effective_chat_language(const std::optional<std::string>& request_language,
                                            const std::optional<std::string>& preference_language) {
  auto chosen = runtime::normalize_ui_language_pref(request_language);
  if (!chosen) chosen = runtime::normalize_ui_language_pref(preference_language);
  if (chosen == "zh") return "cn";
  if (chosen == "ja") return "ja";
  return "en";
}

void register_upload_handles_for_user_messages(runtime::SessionState&, std::vector<app::ChatMessageInput>&) {}
void register_folder_mounts_for_latest_user_message(runtime::SessionState&, std::vector<app::ChatMessageInput>&) {}
void register_package_handle_for_repair_flow(runtime::SessionState&, const std::vector<app::ChatMessageInput>&,
                                             const std::optional<app::ChatFlowContext>&) {}

std::expected<std::optional<std::string>, std::string> maybe_create_scheduler_task_from_intent_router(
    const SchedulingIntentInput&) {
  return std::nullopt;
}

}  // namespace ostrel::chat
