/*
 * Describes the data going into and coming out of an export. A request carries the chat messages
 * and optional wishes about the result, among them an override of the decision; a response carries
 * a status plus whichever of the decision, question, paths and reason apply. Each record names its
 * keys in describe, and the order of those calls is the key order in written JSON.
 */
#pragma once
// The records of `export_report`: the request the interface sends (argument
// "request") and the answer, which may carry a question with options when the
// export flow cannot decide on its own what to export.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/chat_events.hpp"
#include "app/chat_request.hpp"
#include "app/payload.hpp"

namespace ostrel::app {

struct ExportDecisionOverride {
  // Held as a plain string, so the record accepts a value it does not know; telling valid actions
  // apart is left to the code that uses it.
  std::string action;
  std::optional<std::string> scope;

  static constexpr infra::RecordForm form{.name = "ExportDecisionOverride", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.optional("scope", r.scope);
  }
};

struct ExportReportRequest {
  std::optional<std::string> session_id;
  std::optional<std::string> session_title;
  // The same message record as in a chat request, so attachments may come along. It is the only
  // required key of this request.
  std::vector<ChatMessageInput> messages;
  std::optional<std::string> user_instruction;
  // When the override is present, its action is required while its scope may still be missing.
  std::optional<ExportDecisionOverride> decision_override;
  std::optional<std::string> preferred_filename;
  std::optional<std::string> format;
  std::optional<std::string> ui_language;

  static constexpr infra::RecordForm form{.name = "ExportReportRequest", .positional = true};
  static void describe(auto& f, auto& r) {
    f.optional("session_id", r.session_id);
    f.optional("session_title", r.session_title);
    f.required("messages", r.messages);
    f.optional("user_instruction", r.user_instruction);
    f.optional("decision_override", r.decision_override);
    f.optional("preferred_filename", r.preferred_filename);
    f.optional("format", r.format);
    f.optional("ui_language", r.ui_language);
  }
  static std::expected<ExportReportRequest, std::string> from_payload(const IpcJson& value) {
    return infra::read_json<ExportReportRequest>(value);
  }
};

// Unlike the override, a decision has both action and scope as plain members, so neither can be
// absent.
struct ExportDecision {
  std::string action;
  std::string scope;
  double confidence = 0.0;  // written as null when not finite
  std::optional<std::string> filename_hint;

  static constexpr infra::RecordForm form{.name = "ExportDecision"};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.required("scope", r.scope);
    f.required("confidence", r.confidence);
    f.optional("filename_hint", r.filename_hint);
  }
};

struct ExportReportResponse {
  std::string status;
  std::optional<ExportDecision> decision;
  std::optional<std::string> question;
  // An optional list keeps "no options given" (empty optional) apart from "a list with no entries"
  // (empty vector).
  std::optional<std::vector<AskOption>> options;
  std::optional<std::string> file_path;
  std::optional<std::string> file_name;
  // The Markdown and HTML files have their own path and name pairs beside the general one, each
  // member optional by itself; a path does not guarantee that its name is set.
  std::optional<std::string> markdown_file_path;
  std::optional<std::string> markdown_file_name;
  std::optional<std::string> html_file_path;
  std::optional<std::string> html_file_name;
  std::optional<std::string> reason;

  static constexpr infra::RecordForm form{.name = "ExportReportResponse"};
  static void describe(auto& f, auto& r) {
    f.required("status", r.status);
    f.optional("decision", r.decision);
    f.optional("question", r.question);
    f.optional("options", r.options);
    f.optional("file_path", r.file_path);
    f.optional("file_name", r.file_name);
    f.optional("markdown_file_path", r.markdown_file_path);
    f.optional("markdown_file_name", r.markdown_file_name);
    f.optional("html_file_path", r.html_file_path);
    f.optional("html_file_name", r.html_file_name);
    f.optional("reason", r.reason);
  }
};

}  // namespace ostrel::app
