#pragma once
// Runs one tool call the model asked for: cleans its arguments, lets the
// features' `before_tool_call` hooks rewrite it (and name the MCP tool it
// resolves to), applies the loop guard, the features' guards and the
// malformed-call rejection, announces the call as executing, and runs it
// through the dispatcher raced against the request's stop token. Every
// outcome but a stop goes back to the model as a tool result; the only error
// is "E_REQUEST_CANCELLED". The step loop does all the after-work.
//
// The dispatcher runs on a thread of its own with a private copy of the
// session state, which the phase takes over when the tool returns. On a stop
// the phase answers at once and abandons that thread (its stop token is
// stopped too): a tool that ignores the token cannot hold the turn, and the
// turn's session state never sees half of an abandoned call.
#include <cstdint>
#include <memory>
#include <expected>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/tool_calls/tool_loop_guard.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/step_result.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct ChatTurn;

struct ToolCallPhaseOutcome {
  llm::ToolUseRequest tool_use;  // as executed or blocked
  std::optional<runtime::ResolvedMcpToolCall> resolved_mcp_call;
  // "tool_loop", a feature guard's reason, "malformed" or "malformed_empty"; absent when the dispatcher ran.
  std::optional<std::string> blocked_reason;
  infra::Json result;
  // The "schema_fingerprint" of `result` as the phase produced it, which the
  // stored artifact keeps after enrichment has changed the result.
  std::optional<std::string> schema_fingerprint;
  bool is_error = false;
  std::optional<ToolSemanticKind> semantic_kind;
};

// Runs `call` of `step` (0 for a call before the first step) against the
// turn's session, guards and conversation, under the tool facts of `tools`
// (the turn's own, or those of a call before the first step).
std::expected<ToolCallPhaseOutcome, std::string> execute_tool_call_phase(ChatTurn& turn,
                                                                   std::shared_ptr<const ToolTurnContext> tools,
                                                                   const llm::ToolUseRequest& call,
                                                                   std::uint32_t step);

}  // namespace ostrel::chat
