/*
 * Generates a title for a chat session from its message text and attachment names. A request is
 * checked first, then held back while the session awaits its first answer, and only then sent to
 * the model. The model service is built on first use and kept in the chat manager, so later titles
 * share it. A stop token runs through both the wait and the model call.
 */
#include "chat/session_title_command.hpp"

#include <chrono>

#include "chat/requests/running_requests.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/session_title.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {

namespace {

// The pause between two looks at whether the first answer has come, so a title starts up to about
// this long after it.
constexpr std::chrono::milliseconds title_wait_poll{50};

}  // namespace

std::vector<std::string> session_title_attachment_labels(
    const std::vector<GenerateSessionTitleAttachmentRequest>& attachments) {
  std::vector<std::string> labels;
  for (const auto& attachment : attachments) {
    std::string_view name = infra::trim_whitespace(attachment.name);
    if (name.empty()) continue;
    std::string label(name);
    if (attachment.mime_type) {
      std::string_view mime = infra::trim_whitespace(*attachment.mime_type);
      if (!mime.empty()) label += " (" + std::string(mime) + ")";
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

std::expected<llm::LlmService, std::string> session_title_llm_service(const ChatManager& manager) {
  // Built under the lock, so two first requests at once make one build.
  std::lock_guard lock(manager.session_title_service->mutex);
  auto& cached = manager.session_title_service->cached;
  // Answers a copy, so the caller uses the service without holding the lock. Preferences are read
  // only when building, so while the cache is filled later changes to them do not reach it.
  if (cached) return cached->service;
  std::optional<runtime::UserPreferences> preferences;
  // Preferences that fail to load do not stop the build; it goes ahead with none.
  if (auto loaded = runtime::load_user_preferences()) preferences = std::move(*loaded);
  auto built = llm::from_env_with_user_preferences_and_remote_chat_model(preferences, std::nullopt, std::nullopt);
  // A failed build leaves the cache empty, so the next title request tries again.
  if (!built) return std::unexpected(built.error());
  // The cache takes its copy first, because the return below moves out of built.
  cached = SessionTitleService{*built};
  return std::move(*built);
}

std::expected<GenerateSessionTitleResponse, std::string> generate_chat_session_title_impl(
    const ChatManager& manager, const GenerateSessionTitleRequest& request, const std::stop_token& stop) {
  std::string_view content = infra::trim_whitespace(request.content);
  // Either source is enough: a message without attachments or attachments without text.
  if (content.empty() && request.attachments.empty()) {
    return std::unexpected(std::string("Session title generation requires message content or an attachment."));
  }
  std::string_view session_id = infra::trim_whitespace(request.session_id);
  if (session_id.empty()) return std::unexpected(std::string("Session title generation requires a session_id."));
  // Logged after both checks, so a refused request leaves no such entry.
  infra::log_event("INFO", "session.title.invoke",
                   {{"session", session_id},
                    {"attachments_count", request.attachments.size()},
                    {"has_content", !content.empty()},
                    {"status", "received"}});
  // The title can wait, the answer cannot: on a server that answers one
  // request at a time a title asked now would stand before the answer.
  if (session_awaits_first_answer(manager, session_id)) {
    infra::log_event("INFO", "session.title.invoke", {{"session", session_id}, {"status", "waiting_for_answer"}});
    // Ends when the session no longer awaits its first answer or when sleep_for answers false;
    // there is no time limit of its own. The code then goes on in either case, and the same stop
    // token is handed to the model call below.
    while (session_awaits_first_answer(manager, session_id) &&
           infra::sleep_for(title_wait_poll, stop)) {
    }
  }
  const auto labels = session_title_attachment_labels(request.attachments);
  // Fetched after the wait, so the service lock is not held while waiting for the answer.
  auto service = session_title_llm_service(manager);
  if (!service) {
    infra::log_event("WARN", "session.title.error", {{"session", session_id}, {"status", "service_unavailable"}});
    return std::unexpected(service.error());
  }
  auto title = llm::generate_session_title(*service, session_id, content, labels,
                                           request.ui_language.value_or("en"), stop);
  if (!title) return std::unexpected(title.error());
  return GenerateSessionTitleResponse{std::move(*title)};
}

}  // namespace ostrel::chat
