#include "app/chat_request.hpp"

namespace ostrel::app {

using infra::IpcJson;
using infra::RecordReader;
using infra::read_tag;

std::expected<ChatAttachmentInput, std::string> ChatAttachmentInput::from_payload(const IpcJson& value) {
  RecordReader reader(value, "ChatAttachmentInput");
  ChatAttachmentInput out;
  reader.required("name", out.name);
  reader.required("path", out.path);
  reader.optional("size", out.size);
  reader.optional("mimeType", out.mime_type);
  return reader.finish(std::move(out));
}

std::expected<ChatMessageInput, std::string> ChatMessageInput::from_payload(const IpcJson& value) {
  RecordReader reader(value, "ChatMessageInput");
  ChatMessageInput out;
  reader.required("role", out.role);
  reader.required("content", out.content);
  reader.defaulted("attachments", out.attachments);
  return reader.finish(std::move(out));
}

std::expected<ScheduledRunExecutionContext, std::string> ScheduledRunExecutionContext::from_payload(
    const IpcJson& value) {
  RecordReader reader(value, "ScheduledRunExecutionContext");
  ScheduledRunExecutionContext out;
  reader.required("task_id", out.task_id);
  reader.required("run_id", out.run_id);
  return reader.finish(std::move(out));
}

std::expected<ChatExecutionContext, std::string> ChatExecutionContext::from_payload(const IpcJson& value) {
  static constexpr std::array<std::string_view, 1> tags{"scheduled_run"};
  auto tagged = read_tag(value, "ChatExecutionContext", tags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  auto context = ScheduledRunExecutionContext::from_payload(tagged->fields);
  if (!context) return std::unexpected(std::move(context.error()));
  return ChatExecutionContext{std::move(*context)};
}

std::expected<SkillPackageIssue, std::string> SkillPackageIssue::from_payload(const IpcJson& value) {
  RecordReader reader(value, "SkillPackageIssue");
  SkillPackageIssue out;
  reader.required("kind", out.kind);
  reader.optional("repair_kind", out.repair_kind);
  reader.required("failing_path", out.failing_path);
  reader.optional("suggested_path", out.suggested_path);
  reader.required("hint", out.hint);
  reader.optional("reason", out.reason);
  return reader.finish(std::move(out));
}

std::expected<SkillFlowContext, std::string> SkillFlowContext::from_payload(const IpcJson& value) {
  RecordReader reader(value, "SkillFlowContext");
  SkillFlowContext out;
  reader.required("mode", out.mode);
  reader.optional("package_name", out.package_name);
  reader.optional("package_ref", out.package_ref);
  reader.optional("package_path", out.package_path);
  reader.optional("original_package_path", out.original_package_path);
  reader.optional("repaired_package_path", out.repaired_package_path);
  reader.optional("error_message", out.error_message);
  reader.optional("repair_summary", out.repair_summary);
  reader.optional("package_issue", out.package_issue);
  reader.optional("source", out.source);
  return reader.finish(std::move(out));
}

std::expected<ChatFlowContext, std::string> ChatFlowContext::from_payload(const IpcJson& value) {
  static constexpr std::array<std::string_view, 1> tags{"skill_flow"};
  auto tagged = read_tag(value, "ChatFlowContext", tags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  auto context = SkillFlowContext::from_payload(tagged->fields);
  if (!context) return std::unexpected(std::move(context.error()));
  return ChatFlowContext{std::move(*context)};
}

std::expected<ChatFlowExpectation, std::string> ChatFlowExpectation::from_payload(const IpcJson& value) {
  RecordReader reader(value, "ChatFlowExpectation");
  ChatFlowExpectation out;
  reader.required("mode", out.mode);
  reader.optional("source", out.source);
  reader.defaulted("has_package_path", out.has_package_path);
  reader.defaulted("has_original_package_path", out.has_original_package_path);
  reader.defaulted("has_repaired_package_path", out.has_repaired_package_path);
  return reader.finish(std::move(out));
}

std::expected<ChatRequest, std::string> ChatRequest::from_payload(const IpcJson& value) {
  RecordReader reader(value, "ChatRequest");
  ChatRequest out;
  reader.optional("request_id", out.request_id);
  reader.optional("session_id", out.session_id);
  reader.optional("ui_language", out.ui_language);
  reader.required("messages", out.messages);
  reader.defaulted("permission_mode", out.permission_mode);
  reader.optional("execution_context", out.execution_context);
  reader.optional("flow_context", out.flow_context);
  reader.optional("flow_expectation", out.flow_expectation);
  reader.optional("model_id", out.model_id);
  reader.optional("max_steps", out.max_steps);
  return reader.finish(std::move(out));
}

}  // namespace ostrel::app
