#pragma once
// Runs one tool call the model asked for: cleans its arguments, lets the
// skill-mutation interception rewrite it, resolves an MCP alias, applies the
// turn's guards and the malformed-call rejection, announces the call as
// executing, and runs it through the dispatcher raced against the request's
// stop token. Every outcome but a stop goes back to the model as a tool
// result; the only error is "E_REQUEST_CANCELLED". The step loop does all the
// after-work (error promotion, enrichment, completion, guard bookkeeping).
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
#include "mcp/mcp_planning/mcp_discovery_guard.hpp"
#include "chat/tool_calls/tool_loop_guard.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/skills/skill_mutation_interception.hpp"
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
  std::optional<SkillMutationInterceptTrace> skill_mutation_trace;
  std::optional<runtime::ResolvedMcpToolCall> resolved_mcp_call;
  // "tool_loop", "mcp_discovery", "malformed" or "malformed_empty"; absent when the dispatcher ran.
  std::optional<std::string> blocked_reason;
  infra::Json raw_result;  // `result` as the phase produced it
  infra::Json result;
  bool is_error = false;
  std::optional<ToolSemanticKind> semantic_kind;
};

// Runs `call` of `step` (0 for the explicit skill preload) against the turn's
// session, guards and conversation, under the tool facts of `tools` (the
// turn's own, or the preload's with the skills tool enabled).
std::expected<ToolCallPhaseOutcome, std::string> execute_tool_call_phase(ChatTurn& turn,
                                                                   std::shared_ptr<const ToolTurnContext> tools,
                                                                   const llm::ToolUseRequest& call,
                                                                   std::uint32_t step);

}  // namespace ostrel::chat
