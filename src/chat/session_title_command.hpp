#pragma once
// The `generate_chat_session_title` command: checks the request, turns its
// attachments into labels, takes the cached title service (built on first
// use) and asks the chat model for a one-line title. Stores nothing; the
// title reaches the stored chat when the interface next saves it.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "chat/chat_manager.hpp"
#include "infra/records/record.hpp"
#include "llm/llm_service.hpp"

namespace ostrel::chat {

struct GenerateSessionTitleAttachmentRequest {
  std::string name;
  std::optional<std::string> mime_type;

  static constexpr infra::RecordForm form{.name = "GenerateSessionTitleAttachmentRequest", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.optional("mime_type", r.mime_type);
  }
};

struct GenerateSessionTitleRequest {
  std::string session_id;
  std::string content;
  std::optional<std::string> ui_language;  // "en" when absent
  std::vector<GenerateSessionTitleAttachmentRequest> attachments;

  static constexpr infra::RecordForm form{.name = "GenerateSessionTitleRequest", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("session_id", r.session_id);
    f.required("content", r.content);
    f.optional("ui_language", r.ui_language);
    f.optional("attachments", r.attachments);
  }
};

struct GenerateSessionTitleResponse {
  std::string title;

  static constexpr infra::RecordForm form{.name = "GenerateSessionTitleResponse"};
  static void describe(auto& f, auto& r) { f.required("title", r.title); }
};

// One label per attachment with a non-blank name: the trimmed name, followed
// by " (<trimmed MIME type>)" when the type is not blank.
std::vector<std::string> session_title_attachment_labels(
    const std::vector<GenerateSessionTitleAttachmentRequest>& attachments);

// A copy of the cached title service, built from the settings and the
// preferences (unreadable preferences count as none) on first use. A build
// error is returned and nothing is cached, so the next call tries again.
std::expected<llm::LlmService, std::string> session_title_llm_service(const ChatManager& manager);

// Errors: "Session title generation requires message content or an
// attachment.", "Session title generation requires a session_id.", the
// service build's error, or the model call's.
std::expected<GenerateSessionTitleResponse, std::string> generate_chat_session_title_impl(
    const ChatManager& manager, const GenerateSessionTitleRequest& request, const std::stop_token& stop = {});

}  // namespace ostrel::chat
