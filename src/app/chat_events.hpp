#pragma once
// The payloads of the chat events the core emits while a request runs, and
// the records that list running requests and custom endpoint models. Each is
// written (`to_payload`) as one JSON object with its keys in declared order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/payload.hpp"
#include "app/tool_result_attachment.hpp"

namespace ostrel::app {

inline constexpr std::string_view chat_progress_event = "chat:progress";
inline constexpr std::string_view chat_context_usage_event = "chat:context_usage";
inline constexpr std::string_view chat_ask_event = "chat:ask";
inline constexpr std::string_view chat_approval_required_event = "chat:approval_required";
inline constexpr std::string_view chat_done_event = "chat:done";
inline constexpr std::string_view chat_error_event = "chat:error";
inline constexpr std::string_view chat_write_failed_event = "chat:write_failed";

// One progress item; its keys are lower camel case. Absent values are left
// out, `artifacts` also when empty; `timestamp` is always written.
struct StepProgress {
  std::optional<std::string> type;
  std::optional<std::string> text_role;
  std::optional<std::string> tool_name;
  std::optional<std::string> status;
  std::optional<IpcJson> args;
  std::optional<IpcJson> result;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> mcp_server_name;
  std::optional<std::string> mcp_original_name;
  std::optional<std::string> mcp_role;
  std::optional<std::uint32_t> step;
  std::optional<std::string> text;
  std::uint64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::optional<std::vector<std::string>> skills;
  std::optional<std::string> question;
  std::optional<std::vector<std::string>> options;
  std::vector<ToolResultAttachment> artifacts;

  static constexpr infra::RecordForm form{.name = "StepProgress"};
  static void describe(auto& f, auto& r) {
    f.optional("type", r.type);
    f.optional("textRole", r.text_role);
    f.optional("toolName", r.tool_name);
    f.optional("status", r.status);
    f.optional("args", r.args);
    f.optional("result", r.result);
    f.optional("toolCallId", r.tool_call_id);
    f.optional("mcpServerName", r.mcp_server_name);
    f.optional("mcpOriginalName", r.mcp_original_name);
    f.optional("mcpRole", r.mcp_role);
    f.optional("step", r.step);
    f.optional("text", r.text);
    f.required("timestamp", r.timestamp);
    f.optional("skills", r.skills);
    f.optional("question", r.question);
    f.optional("options", r.options);
    f.optional("artifacts", r.artifacts);
  }
};

struct ProgressEvent {
  std::string request_id;
  StepProgress progress;

  static constexpr infra::RecordForm form{.name = "ProgressEvent"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("progress", r.progress);
  }
};

struct ContextUsageEvent {
  std::string request_id;
  std::uint32_t step = 0;
  std::uint64_t attempt = 0;
  std::uint32_t usage_pct = 0;
  std::uint32_t display_usage_pct = 0;
  std::uint32_t budget_tokens = 0;
  std::uint32_t trigger_tokens = 0;
  std::uint32_t estimated_tokens_before = 0;
  std::uint32_t estimated_tokens_after = 0;
  std::uint32_t estimated_total_tokens_before = 0;
  std::uint32_t estimated_total_tokens_after = 0;
  std::uint32_t tool_schema_estimated_tokens = 0;
  bool autocompact_triggered = false;
  std::string autocompact_status;
  bool total_prompt_over_budget = false;
  // Earlier messages the request leaves out, and those it shortens, to fit the budget.
  std::uint32_t left_out_messages = 0;
  std::uint32_t shortened_messages = 0;

  static constexpr infra::RecordForm form{.name = "ContextUsageEvent"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("step", r.step);
    f.required("attempt", r.attempt);
    f.required("usage_pct", r.usage_pct);
    f.required("display_usage_pct", r.display_usage_pct);
    f.required("budget_tokens", r.budget_tokens);
    f.required("trigger_tokens", r.trigger_tokens);
    f.required("estimated_tokens_before", r.estimated_tokens_before);
    f.required("estimated_tokens_after", r.estimated_tokens_after);
    f.required("estimated_total_tokens_before", r.estimated_total_tokens_before);
    f.required("estimated_total_tokens_after", r.estimated_total_tokens_after);
    f.required("tool_schema_estimated_tokens", r.tool_schema_estimated_tokens);
    f.required("autocompact_triggered", r.autocompact_triggered);
    f.required("autocompact_status", r.autocompact_status);
    f.required("total_prompt_over_budget", r.total_prompt_over_budget);
    f.required("left_out_messages", r.left_out_messages);
    f.required("shortened_messages", r.shortened_messages);
  }
};

struct AskOption {
  std::string id;
  std::string label;

  static constexpr infra::RecordForm form{.name = "AskOption"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("label", r.label);
  }
};

struct AskEventPayload {
  std::string request_id;
  std::string tool_call_id;
  std::string question;
  std::optional<std::vector<AskOption>> options;
  std::optional<std::string> kind;

  static constexpr infra::RecordForm form{.name = "AskEventPayload"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("tool_call_id", r.tool_call_id);
    f.required("question", r.question);
    f.nullable("options", r.options);
    f.optional("kind", r.kind);
  }
};

struct ApprovalRememberOption {
  std::string key;
  std::string scope;
  std::optional<std::string> family;

  static constexpr infra::RecordForm form{.name = "ApprovalRememberOption"};
  static void describe(auto& f, auto& r) {
    f.required("key", r.key);
    f.required("scope", r.scope);
    f.optional("family", r.family);
  }
};

struct ApprovalEventPayload {
  std::string request_id;
  std::string tool_call_id;
  std::string tool_name;
  std::string question;
  IpcJson proposal;
  std::optional<ApprovalRememberOption> remember_option;

  static constexpr infra::RecordForm form{.name = "ApprovalEventPayload"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("tool_call_id", r.tool_call_id);
    f.required("tool_name", r.tool_name);
    f.required("question", r.question);
    f.required("proposal", r.proposal);
    f.optional("remember_option", r.remember_option);
  }
};

// What stopped an answer before its end: the model server ended it at its
// output limit, or its stream ended with neither a finish reason nor its end
// marker (the server, or a relay in front of it, closed it mid-answer).
inline constexpr std::string_view answer_cut_at_output_limit = "output_limit";
inline constexpr std::string_view answer_cut_stream_closed = "stream_closed";

struct DoneEvent {
  std::string request_id;
  std::string content;
  // Left out for an answer the model ended itself.
  std::optional<std::string> cut_off;

  static constexpr infra::RecordForm form{.name = "DoneEvent"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("content", r.content);
    f.optional("cut_off", r.cut_off);
  }
};

struct ErrorEvent {
  std::string request_id;
  std::string error;

  static constexpr infra::RecordForm form{.name = "ErrorEvent"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("error", r.error);
  }
};

// A write of a session's data that failed: `store` is "chat" or "transcript"
// (a save the page asked for, whose command fails too), "session_state",
// "tool_result" or "memory" (what the core wrote on its own); `error` is the
// system's text.
struct WriteFailedEvent {
  std::string session_id;
  std::string store;
  std::string error;

  static constexpr infra::RecordForm form{.name = "WriteFailedEvent"};
  static void describe(auto& f, auto& r) {
    f.required("session_id", r.session_id);
    f.required("store", r.store);
    f.required("error", r.error);
  }
};

struct RunningRequestSnapshot {
  std::string request_id;
  std::string session_id;
  std::uint64_t started_at = 0;  // milliseconds since the Unix epoch
  std::optional<AskEventPayload> pending_ask;
  std::optional<ApprovalEventPayload> pending_approval;

  static constexpr infra::RecordForm form{.name = "RunningRequestSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("session_id", r.session_id);
    f.required("started_at", r.started_at);
    f.optional("pending_ask", r.pending_ask);
    f.optional("pending_approval", r.pending_approval);
  }
};

struct LlmModelEntry {
  std::string id;
  std::optional<std::string> owned_by;

  static constexpr infra::RecordForm form{.name = "LlmModelEntry"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.nullable("owned_by", r.owned_by);
  }
};

}  // namespace ostrel::app
