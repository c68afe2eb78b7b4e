#pragma once
// Stand-ins for the tool-call phase, the dispatcher, the tool completion, the
// tool-result block and the result store, until those arrive on the main
// line. Each keeps only what the step loop relies on: a call is checked
// (cancellation, loop guard, malformed arguments, enabled), run by a handler
// registered by name, and comes back as a result the model sees next. The
// nested namespace keeps them apart from the real ones.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/guards/mcp_discovery_guard.hpp"
#include "chat/guards/tool_loop_guard.hpp"
#include "chat/seams/context_packs.hpp"
#include "chat/skill_flow/skill_mutation_interception.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/step_result.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat::turn_pending {

enum class ToolSemanticKind { document_search, document_fetch, web_search, none };

struct ToolCallPhaseOutcome {
  llm::ToolUseRequest tool_use;
  std::optional<SkillMutationInterceptTrace> skill_mutation_trace;
  std::optional<runtime::ResolvedMcpToolCall> resolved_mcp_call;
  std::optional<std::string> blocked_reason;
  infra::Json raw_result;
  infra::Json result;
  bool is_error = false;
  ToolSemanticKind semantic_kind = ToolSemanticKind::none;
};

struct ToolCallPhaseInput {
  ChatApp& app;
  runtime::SessionState& session;
  const llm::ToolUseRequest& tool_use;
  const std::set<std::string>& enabled_tools;
  ToolLoopFailures& loop_failures;
  McpDiscoveryState& discovery;
  const std::stop_token& token;
  std::uint32_t step = 0;
  std::string_view request_id;
};

// A tool's body: its value, or an error text ("E_REQUEST_CANCELLED" stops the turn).
using ToolHandler =
    std::function<std::expected<infra::Json, std::string>(const llm::ToolUseRequest&, const std::stop_token&)>;

// Runs calls of its tool name while it lives.
class ToolHandlerRegistration {
 public:
  ToolHandlerRegistration(std::string name, ToolHandler handler);
  ~ToolHandlerRegistration();
  ToolHandlerRegistration(const ToolHandlerRegistration&) = delete;
  ToolHandlerRegistration& operator=(const ToolHandlerRegistration&) = delete;

 private:
  std::string name_;
};

// Fails only with "E_REQUEST_CANCELLED".
std::expected<ToolCallPhaseOutcome, std::string> execute_tool_call_phase(const ToolCallPhaseInput& input);

// {"success": false, "status": "rejected", ...}
bool is_approval_rejected_payload(const infra::Json& result);
std::string build_approval_rejected_final_response(std::string_view language, const infra::Json& payload);

std::optional<std::string> error_text_from_result(const infra::Json& result);
std::string envelope_status_from_result(const infra::Json& result, bool is_error);

struct ToolCompletion {
  app::StepProgress progress;
  ToolContinuityRecord continuity;
};
ToolCompletion finalize_tool_completion_common(std::string_view request_id, std::uint32_t step,
                                               const llm::ToolUseRequest& call, const infra::Json& result,
                                               std::string_view status, bool failed);

llm::ToolResultBlock build_tool_result_content_block(const llm::ToolUseRequest& call, const infra::Json& result,
                                                     bool is_error);

std::vector<std::string> summarize_current_request_tool_results_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id);

}  // namespace ostrel::chat::turn_pending
