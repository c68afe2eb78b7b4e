#pragma once
// The request with which the interface starts one chat (`start_chat`, argument
// "request"), with its messages, attachments, permission mode and the
// contexts that mark a scheduled run or a skill-package flow. Read only.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infra/ipc/payload_record.hpp"

namespace ostrel::app {

using infra::IpcJson;

struct ChatAttachmentInput {
  std::string name;
  std::string path;
  std::optional<std::uint64_t> size;
  std::optional<std::string> mime_type;  // key "mimeType"

  static std::expected<ChatAttachmentInput, std::string> from_payload(const IpcJson& value);
};

struct ChatMessageInput {
  std::string role;
  std::string content;
  std::vector<ChatAttachmentInput> attachments;

  static std::expected<ChatMessageInput, std::string> from_payload(const IpcJson& value);
};

enum class ChatPermissionMode { default_permissions, auto_review, full_access };

}  // namespace ostrel::app

template <>
struct ostrel::infra::EnumSpelling<ostrel::app::ChatPermissionMode> {
  static constexpr std::string_view type_name = "ChatPermissionMode";
  static constexpr std::array<std::string_view, 3> names{"default_permissions", "auto_review", "full_access"};
};

namespace ostrel::app {

struct ScheduledRunExecutionContext {
  std::string task_id;
  std::string run_id;

  static std::expected<ScheduledRunExecutionContext, std::string> from_payload(const IpcJson& value);
};

// Tagged under `kind`; "scheduled_run" is its only variant.
struct ChatExecutionContext {
  std::variant<ScheduledRunExecutionContext> context;

  static std::expected<ChatExecutionContext, std::string> from_payload(const IpcJson& value);
};

enum class SkillFlowContextMode { create, update, repair_package };

}  // namespace ostrel::app

template <>
struct ostrel::infra::EnumSpelling<ostrel::app::SkillFlowContextMode> {
  static constexpr std::string_view type_name = "SkillFlowContextMode";
  static constexpr std::array<std::string_view, 3> names{"create", "update", "repair_package"};
};

namespace ostrel::app {

struct SkillPackageIssue {
  std::string kind;  // the issue's own field, not a tag
  std::optional<std::string> repair_kind;
  std::string failing_path;
  std::optional<std::string> suggested_path;
  std::string hint;
  std::optional<std::string> reason;

  static std::expected<SkillPackageIssue, std::string> from_payload(const IpcJson& value);
};

struct SkillFlowContext {
  SkillFlowContextMode mode = SkillFlowContextMode::create;
  std::optional<std::string> package_name;
  std::optional<std::string> package_ref;
  std::optional<std::string> package_path;
  std::optional<std::string> original_package_path;
  std::optional<std::string> repaired_package_path;
  std::optional<std::string> error_message;
  std::optional<std::string> repair_summary;
  std::optional<SkillPackageIssue> package_issue;
  std::optional<std::string> source;

  static std::expected<SkillFlowContext, std::string> from_payload(const IpcJson& value);
};

// Tagged under `kind`; "skill_flow" is its only variant.
struct ChatFlowContext {
  std::variant<SkillFlowContext> context;

  static std::expected<ChatFlowContext, std::string> from_payload(const IpcJson& value);
};

// The one mode a flow expectation may name.
enum class ChatFlowExpectationMode { repair_package };

}  // namespace ostrel::app

template <>
struct ostrel::infra::EnumSpelling<ostrel::app::ChatFlowExpectationMode> {
  static constexpr std::string_view type_name = "ChatFlowExpectationMode";
  static constexpr std::array<std::string_view, 1> names{"repair_package"};
};

namespace ostrel::app {

struct ChatFlowExpectation {
  ChatFlowExpectationMode mode = ChatFlowExpectationMode::repair_package;
  std::optional<std::string> source;
  bool has_package_path = false;
  bool has_original_package_path = false;
  bool has_repaired_package_path = false;

  static std::expected<ChatFlowExpectation, std::string> from_payload(const IpcJson& value);
};

struct ChatRequest {
  std::optional<std::string> request_id;
  std::optional<std::string> session_id;
  std::optional<std::string> ui_language;
  std::vector<ChatMessageInput> messages;
  ChatPermissionMode permission_mode = ChatPermissionMode::default_permissions;
  std::optional<ChatExecutionContext> execution_context;
  std::optional<ChatFlowContext> flow_context;
  std::optional<ChatFlowExpectation> flow_expectation;
  std::optional<std::string> model_id;
  std::optional<std::uint32_t> max_steps;

  static std::expected<ChatRequest, std::string> from_payload(const IpcJson& value);
};

}  // namespace ostrel::app
