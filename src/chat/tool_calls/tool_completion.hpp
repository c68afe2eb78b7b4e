#pragma once
// The common end of every tool call of a turn, executed, failed or blocked:
// the structured log event ("tool.call.done" / "tool.call.failed"), the
// telemetry of the call, the completion progress item that replaces the
// executing one, and the continuity record later steps read back. The caller
// emits the item and appends the record; nothing here writes a file or fails.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/chat_events.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "context_packs/tool_continuity_record.hpp"
#include "infra/text/json.hpp"
#include "llm/llm_service.hpp"
#include "llm/step_result.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct ToolCompletionRequest {
  runtime::SessionState& session;
  std::string_view session_id;
  std::string_view request_id;
  std::uint32_t step = 0;
  const llm::ToolUseRequest& call;  // as executed or blocked
  const std::optional<runtime::ResolvedMcpToolCall>& resolved_mcp_call;
  const infra::Json& result;  // after the step loop's post-processing
  std::string_view envelope_status;  // "ok", "partial" or "error"
  bool error_status = false;         // envelope status is "error"
  std::chrono::steady_clock::time_point started;
  const llm::LlmService* llm = nullptr;
  const std::optional<std::string>& requested_model;
  // The turn's tools, whose hooks give the action of the log events and the
  // arguments the item and the record show; null: none.
  const ToolHandlers* tools = nullptr;
};

// The called tool's (any ASCII case) action of the log events
// (`ToolHooks::log_action`); empty for a tool without one.
std::string tool_action_for_log(const llm::ToolUseRequest& call, const ToolHandlers* tools);

std::pair<app::StepProgress, context_packs::ToolContinuityRecord> finalize_tool_completion_common(
    const ToolCompletionRequest& request);

}  // namespace ostrel::chat
