#pragma once
// The payloads of the chat events the core emits while a request runs, and
// the records that list running requests and custom endpoint models. Each is
// written as one JSON object with its keys in declared order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/ipc/payload_record.hpp"
#include "app/tool_result_attachment.hpp"

namespace ostrel::app {

using infra::IpcJson;

inline constexpr std::string_view chat_progress_event = "chat:progress";
inline constexpr std::string_view chat_context_usage_event = "chat:context_usage";
inline constexpr std::string_view chat_ask_event = "chat:ask";
inline constexpr std::string_view chat_approval_required_event = "chat:approval_required";
inline constexpr std::string_view chat_done_event = "chat:done";
inline constexpr std::string_view chat_error_event = "chat:error";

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
};

struct ProgressEvent {
  std::string request_id;
  StepProgress progress;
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
};

struct AskOption {
  std::string id;
  std::string label;
};

struct AskEventPayload {
  std::string request_id;
  std::string tool_call_id;
  std::string question;
  std::optional<std::vector<AskOption>> options;  // null when absent
  std::optional<std::string> kind;                // left out when absent
};

struct ApprovalRememberOption {
  std::string key;
  std::string scope;
  std::optional<std::string> family;
};

struct ApprovalEventPayload {
  std::string request_id;
  std::string tool_call_id;
  std::string tool_name;
  std::string question;
  IpcJson proposal;
  std::optional<ApprovalRememberOption> remember_option;
};

struct DoneEvent {
  std::string request_id;
  std::string content;
};

struct ErrorEvent {
  std::string request_id;
  std::string error;
};

struct RunningRequestSnapshot {
  std::string request_id;
  std::string session_id;
  std::uint64_t started_at = 0;  // milliseconds since the Unix epoch
  std::optional<AskEventPayload> pending_ask;
  std::optional<ApprovalEventPayload> pending_approval;
};

struct LlmModelEntry {
  std::string id;
  std::optional<std::string> owned_by;  // null when absent
};

IpcJson to_payload(const StepProgress& progress);
IpcJson to_payload(const ProgressEvent& event);
IpcJson to_payload(const ContextUsageEvent& event);
IpcJson to_payload(const AskOption& option);
IpcJson to_payload(const AskEventPayload& payload);
IpcJson to_payload(const ApprovalRememberOption& option);
IpcJson to_payload(const ApprovalEventPayload& payload);
IpcJson to_payload(const DoneEvent& event);
IpcJson to_payload(const ErrorEvent& event);
IpcJson to_payload(const RunningRequestSnapshot& snapshot);
IpcJson to_payload(const LlmModelEntry& entry);

}  // namespace ostrel::app
