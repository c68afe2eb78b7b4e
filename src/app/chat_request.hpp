/*
 * Turns one JSON value into a ChatRequest, with ChatRequest::from_payload as the entry. Plain
 * records list their keys once in describe, where required, optional or defaulted settles what a
 * left-out key means. The two contexts are picked by a tag instead, so each has a variant, a tags
 * array and its own from_payload. Enumerations get their JSON spellings from EnumSpelling
 * specializations, which cannot be declared from inside ostrel::app; the namespace is therefore
 * closed before each one and reopened after it.
 */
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

#include "app/payload.hpp"

namespace ostrel::app {

struct ChatAttachmentInput {
  std::string name;
  std::string path;
  // Stays empty when no size is given, so an unknown size remains distinct from a file of 0 bytes.
  std::optional<std::uint64_t> size;
  std::optional<std::string> mime_type;

  static constexpr infra::RecordForm form{.name = "ChatAttachmentInput", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("path", r.path);
    f.optional("size", r.size);
    // The key is mimeType while the member is mime_type; the other keys in this file equal their
    // member names.
    f.optional("mimeType", r.mime_type);
  }
};

struct ChatMessageInput {
  // A plain string rather than an enumeration, so the record itself puts no limit on the role's
  // value.
  std::string role;
  std::string content;
  std::vector<ChatAttachmentInput> attachments;

  static constexpr infra::RecordForm form{.name = "ChatMessageInput", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("role", r.role);
    f.required("content", r.content);
    // Defaulted, so a message without the key reads like one with an empty list and later code has
    // a single case to handle.
    f.defaulted("attachments", r.attachments);
  }
};

enum class ChatPermissionMode { default_permissions, auto_review, full_access };

}  // namespace ostrel::app

template <>
struct ostrel::infra::EnumSpelling<ostrel::app::ChatPermissionMode> {
  static constexpr std::string_view type_name = "ChatPermissionMode";
  // The spellings stand in enumerator order: value 1, auto_review, has its name at index 1. A new
  // mode needs its name at the matching position and a larger array size.
  static constexpr std::array<std::string_view, 3> names{"default_permissions", "auto_review", "full_access"};
};

namespace ostrel::app {

struct ScheduledRunExecutionContext {
  std::string task_id;
  std::string run_id;

  static constexpr infra::RecordForm form{.name = "ScheduledRunExecutionContext", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("task_id", r.task_id);
    f.required("run_id", r.run_id);
  }
};

// Tagged under `kind`; "scheduled_run" is its only variant.
struct ChatExecutionContext {
  // The variant and tags run in parallel, alternative 0 beside tags[0]. A new kind of context
  // needs an entry at the same place in both.
  std::variant<ScheduledRunExecutionContext> context;

  static constexpr std::array<std::string_view, 1> tags{"scheduled_run"};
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

  static constexpr infra::RecordForm form{.name = "SkillPackageIssue", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    f.optional("repair_kind", r.repair_kind);
    f.required("failing_path", r.failing_path);
    f.optional("suggested_path", r.suggested_path);
    f.required("hint", r.hint);
    f.optional("reason", r.reason);
  }
};

struct SkillFlowContext {
  // The initializer only gives a fresh record a defined value. describe makes the key required, so
  // a payload without a mode is not taken as create.
  SkillFlowContextMode mode = SkillFlowContextMode::create;
  std::optional<std::string> package_name;
  std::optional<std::string> package_ref;
  std::optional<std::string> package_path;
  std::optional<std::string> original_package_path;
  std::optional<std::string> repaired_package_path;
  std::optional<std::string> error_message;
  std::optional<std::string> repair_summary;
  // The issue's own required keys (kind, failing_path, hint) matter only when package_issue is
  // present.
  std::optional<SkillPackageIssue> package_issue;
  std::optional<std::string> source;

  static constexpr infra::RecordForm form{.name = "SkillFlowContext", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.optional("package_name", r.package_name);
    f.optional("package_ref", r.package_ref);
    f.optional("package_path", r.package_path);
    f.optional("original_package_path", r.original_package_path);
    f.optional("repaired_package_path", r.repaired_package_path);
    f.optional("error_message", r.error_message);
    f.optional("repair_summary", r.repair_summary);
    f.optional("package_issue", r.package_issue);
    f.optional("source", r.source);
  }
};

// Tagged under `kind`; "skill_flow" is its only variant.
struct ChatFlowContext {
  std::variant<SkillFlowContext> context;

  static constexpr std::array<std::string_view, 1> tags{"skill_flow"};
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
  // Required as well, although the enumeration has just one value: the sender has to name the
  // mode.
  ChatFlowExpectationMode mode = ChatFlowExpectationMode::repair_package;
  std::optional<std::string> source;
  // These flags hold only yes or no, unlike the path strings in SkillFlowContext, and a flag left
  // out reads as false.
  bool has_package_path = false;
  bool has_original_package_path = false;
  bool has_repaired_package_path = false;

  static constexpr infra::RecordForm form{.name = "ChatFlowExpectation", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.optional("source", r.source);
    f.defaulted("has_package_path", r.has_package_path);
    f.defaulted("has_original_package_path", r.has_original_package_path);
    f.defaulted("has_repaired_package_path", r.has_repaired_package_path);
  }
};

// Only messages must be present. A payload of {"messages": []} gives an empty list,
// default_permissions and empty optionals for the rest, so code using the request has to cope with
// all of those.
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
  // Empty when the sender set no value, which is not the same as a given 0.
  std::optional<std::uint32_t> max_steps;

  static constexpr infra::RecordForm form{.name = "ChatRequest", .positional = true};
  static void describe(auto& f, auto& r) {
    f.optional("request_id", r.request_id);
    f.optional("session_id", r.session_id);
    f.optional("ui_language", r.ui_language);
    f.required("messages", r.messages);
    // A request that leaves the key out keeps the member initializer, default_permissions;
    // auto_review and full_access apply only when named.
    f.defaulted("permission_mode", r.permission_mode);
    f.optional("execution_context", r.execution_context);
    f.optional("flow_context", r.flow_context);
    f.optional("flow_expectation", r.flow_expectation);
    f.optional("model_id", r.model_id);
    f.optional("max_steps", r.max_steps);
  }
  static std::expected<ChatRequest, std::string> from_payload(const IpcJson& value) {
    return infra::read_json<ChatRequest>(value);
  }
};

}  // namespace ostrel::app
