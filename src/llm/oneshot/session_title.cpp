/*
 * Asks the chat role for a session title and returns the cleaned text. The prompt is built once,
 * then the provider picks the path: Gemini goes through generate_gemini_text, whose errors are
 * finished texts, and the others go through request_role_text with log events around the call.
 * Both paths end in normalize_session_title_response, so an answer can still be refused after a
 * successful post.
 */
#include "llm/oneshot/session_title.hpp"

#include "infra/log/log.hpp"
#include "llm/oneshot/oneshot_post.hpp"
#include "llm/oneshot/oneshot_prompts.hpp"
#include "llm/oneshot/session_title_text.hpp"
#include "llm/oneshot/text_call.hpp"
#include "llm/openai/openai_one_shot_payloads.hpp"

namespace ostrel::llm {

namespace {

void log_title_event(std::string_view level, std::string_view event, std::string_view provider,
                     std::string_view endpoint_group, std::string_view status,
                     const std::optional<std::string>& provider_status = std::nullopt) {
  // provider_status is added only when given, so events without a failure lack the field instead
  // of holding a null.
  infra::Json fields = {{"provider", provider}, {"endpoint_group", endpoint_group}, {"status", status}};
  if (provider_status) fields["provider_status"] = *provider_status;
  infra::log_event(level, event, std::move(fields));
}

}  // namespace

std::expected<std::string, std::string> generate_session_title(const LlmService& service,
                                                                std::string_view session_id, std::string_view content,
                                                                const std::vector<std::string>& attachment_labels,
                                                                std::string_view ui_language,
                                                                const std::stop_token& stop) {
  const RoleConfig& chat = service.chat;
  const PromptTexts prompt = build_session_title_prompt(content, attachment_labels, ui_language);
  if (chat.provider == LlmProvider::Gemini) {
    auto text = generate_gemini_text(chat, prompt, session_title_max_tokens, "Session title", session_id, stop);
    if (!text) return std::unexpected(text.error());
    return normalize_session_title_response(*text);
  }
  const std::string_view provider = provider_text(chat.provider);
  // This is the same split request_role_text makes when it picks the endpoint path, so the logged
  // group matches the request sent.
  const std::string_view group =
      chat.provider == LlmProvider::Anthropic ? "anthropic_messages" : "openai_chat_completions";
  log_title_event("INFO", "session.title.request", provider, group, "sending");
  auto answer = request_role_text(chat, chat.model, prompt, session_title_max_tokens, session_id, stop);
  if (!answer) {
    log_title_event("WARN", "session.title.error", provider, group, "http_error", answer.error().status);
    return std::unexpected(api_error_text("Session title", answer.error()));
  }
  // "ok" means the post succeeded; the title itself may still be refused below.
  log_title_event("INFO", "session.title.response", provider, group, "ok");
  // The outer level tells whether the post worked, the inner one whether the answer held text. An
  // Anthropic answer always sets the inner one, so its empty text passes here and fails in the
  // normalizer as an empty title.
  if (!*answer) return std::unexpected(std::string("Session title model returned empty content"));
  return normalize_session_title_response(**answer);
}

}  // namespace ostrel::llm
