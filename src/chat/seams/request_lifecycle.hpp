#pragma once
// What the chat turn takes of the request lifecycle before the scheduler and
// the attachment handles arrive: the request's execution context (always an
// interactive run while no scheduler store can confirm a scheduled one), the
// stop check, the reply language, the attachment handle steps (nothing to
// register yet) and the scheduling-intent road (never a scheduling request).
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "llm/llm_service.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct VerifiedChatExecutionContext {
  // Present only for a scheduled run whose ids the scheduler store confirmed.
  std::optional<app::ScheduledRunExecutionContext> scheduled_run;

  bool is_verified_scheduled_run() const { return scheduled_run.has_value(); }
  // A scheduled run may not reach the scheduler (name trimmed, ASCII case ignored).
  bool allows_builtin_tool(std::string_view name) const;
};

// Interactive unless the request carries scheduled-run ids that verify; with
// no scheduler store yet nothing verifies.
std::expected<VerifiedChatExecutionContext, std::string> verified_execution_context_for_request(
    ChatApp& app, ChatManager& manager, std::string_view request_id, const app::ChatRequest& request);

// "E_REQUEST_CANCELLED" once the request was stopped.
std::expected<void, std::string> fail_if_cancelled(const std::stop_token& token);

// The request's interface language wins over the preference; "zh" answers in
// "cn", "ja" in "ja", anything else (or nothing) in "en".
std::string resolve_effective_chat_language(const std::optional<std::string>& request_language,
                                            const std::optional<std::string>& preference_language);

// Upload, image, folder and package handles of the request's attachments.
void register_upload_handles_for_user_messages(runtime::SessionState& session,
                                               std::vector<app::ChatMessageInput>& messages);
void register_folder_mounts_for_latest_user_message(runtime::SessionState& session,
                                                    std::vector<app::ChatMessageInput>& messages);
void register_package_handle_for_repair_flow(runtime::SessionState& session,
                                             const std::vector<app::ChatMessageInput>& messages,
                                             const std::optional<app::ChatFlowContext>& flow_context);

struct SchedulingIntentInput {
  const std::optional<std::string>& preference_language;
  std::string_view request_id;
  std::string_view session_id;
  const std::vector<app::ChatMessageInput>& messages;
  std::string_view reply_language;
  ChatApp& app;
  ChatManager& manager;
  const llm::LlmService& service;
  const std::stop_token& token;
};

// None: not a scheduling request. A text: the turn's whole answer.
std::expected<std::optional<std::string>, std::string> maybe_create_scheduler_task_from_intent_router(
    const SchedulingIntentInput& input);

}  // namespace ostrel::chat
