/*
 * Converts the export_report records by hand, key by key. Reading goes through a RecordReader,
 * whose finish call yields either the filled record or an error string; writing builds a JSON
 * object in a fixed key order and passes optional members to put_if_present.
 */
#include "app/export_report_payloads.hpp"

#include <cmath>

namespace ostrel::app {

using infra::IpcJson;
using infra::RecordReader;
using infra::put_if_present;

std::expected<ExportDecisionOverride, std::string> ExportDecisionOverride::from_payload(const IpcJson& value) {
  RecordReader reader(value, "ExportDecisionOverride");
  ExportDecisionOverride out;
  reader.required("action", out.action);
  reader.optional("scope", out.scope);
  return reader.finish(std::move(out));
}

// The single field calls report nothing here, so a bad field shows only in the result of finish,
// and out must not be used before that.
std::expected<ExportReportRequest, std::string> ExportReportRequest::from_payload(const IpcJson& value) {
  RecordReader reader(value, "ExportReportRequest");
  ExportReportRequest out;
  reader.optional("session_id", out.session_id);
  reader.optional("session_title", out.session_title);
  reader.required("messages", out.messages);
  reader.optional("user_instruction", out.user_instruction);
  reader.optional("decision_override", out.decision_override);
  reader.optional("preferred_filename", out.preferred_filename);
  reader.optional("format", out.format);
  reader.optional("ui_language", out.ui_language);
  return reader.finish(std::move(out));
}

IpcJson to_payload(const ExportDecision& decision) {
  IpcJson out = IpcJson::object();
  out["action"] = decision.action;
  out["scope"] = decision.scope;
  // JSON has no spelling for NaN or infinity, so those become null: 0.75 is written as 0.75, NaN
  // as null. The key itself is always written.
  out["confidence"] = std::isfinite(decision.confidence) ? IpcJson(decision.confidence) : IpcJson(nullptr);
  put_if_present(out, "filename_hint", decision.filename_hint);
  return out;
}

// Only status is written unconditionally; the other keys depend on what the export produced.
IpcJson to_payload(const ExportReportResponse& response) {
  IpcJson out = IpcJson::object();
  out["status"] = response.status;
  put_if_present(out, "decision", response.decision);
  put_if_present(out, "question", response.question);
  put_if_present(out, "options", response.options);
  put_if_present(out, "file_path", response.file_path);
  put_if_present(out, "file_name", response.file_name);
  put_if_present(out, "markdown_file_path", response.markdown_file_path);
  put_if_present(out, "markdown_file_name", response.markdown_file_name);
  put_if_present(out, "html_file_path", response.html_file_path);
  put_if_present(out, "html_file_name", response.html_file_name);
  put_if_present(out, "reason", response.reason);
  return out;
}

}  // namespace ostrel::app
