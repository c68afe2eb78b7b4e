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
#include "infra/ipc/payload_record.hpp"

namespace ostrel::app {

using infra::IpcJson;

struct ExportDecisionOverride {
  std::string action;
  std::optional<std::string> scope;

  static std::expected<ExportDecisionOverride, std::string> from_payload(const IpcJson& value);
};

struct ExportReportRequest {
  std::optional<std::string> session_id;
  std::optional<std::string> session_title;
  std::vector<ChatMessageInput> messages;
  std::optional<std::string> user_instruction;
  std::optional<ExportDecisionOverride> decision_override;
  std::optional<std::string> preferred_filename;
  std::optional<std::string> format;
  std::optional<std::string> ui_language;

  static std::expected<ExportReportRequest, std::string> from_payload(const IpcJson& value);
};

struct ExportDecision {
  std::string action;
  std::string scope;
  double confidence = 0.0;  // written as null when not finite
  std::optional<std::string> filename_hint;
};

struct ExportReportResponse {
  std::string status;
  std::optional<ExportDecision> decision;
  std::optional<std::string> question;
  std::optional<std::vector<AskOption>> options;
  std::optional<std::string> file_path;
  std::optional<std::string> file_name;
  std::optional<std::string> markdown_file_path;
  std::optional<std::string> markdown_file_name;
  std::optional<std::string> html_file_path;
  std::optional<std::string> html_file_name;
  std::optional<std::string> reason;
};

IpcJson to_payload(const ExportDecision& decision);
IpcJson to_payload(const ExportReportResponse& response);

}  // namespace ostrel::app
