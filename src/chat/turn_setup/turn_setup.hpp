#pragma once
// Everything a turn settles once, before its first model step: the retrieval
// policy, the conversation in model form (one text message per request
// message with non-blank content), the session mission (created or
// re-routed), the problem tag, the context policy scaled to the context
// window, the routing hints and runtime signals, the recalled long-term
// memory, the full and minimal system prompt and the flags from which each
// step picks one of them. Nothing here fails the request: a piece that
// cannot be prepared is logged once and left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "context_packs/turn_analysis/context_budget_plan.hpp"
#include "context_packs/turn_context_index.hpp"
#include "context_packs/turn_diagnostic_record.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "memory/memory_overlay.hpp"
#include "skills/skill_manager.hpp"
#include "context_packs/turn_analysis/turn_signal_derivation.hpp"
#include "context_packs/turn_analysis/turn_task_strategy.hpp"
#include "llm/conversation.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/llm_service.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

enum class ContextPressure { relaxed, tight, critical };

// The input from which each step picks the full or the minimal system
// prompt; turn setup fills it once, each step sets `tool_heavy` and
// `context_pressure`.
struct PromptModeSignals {
  bool first_turn = false;
  bool early_session = false;
  bool complex_planning = false;
  bool verification_risk_high = false;
  bool deep_read_pressure_high = false;
  bool tool_heavy = false;
  bool memory_heavy = false;
  bool working_context_rich = false;
  ContextPressure context_pressure = ContextPressure::relaxed;
};

// The continuity summary as the turn diagnostics write it.
context_packs::TurnDiagContinuity turn_diag_continuity(const context_packs::TurnContinuityFacts& facts);

struct ChatTurnSetup {
  context_packs::RetrievalPolicyState retrieval_policy;
  std::vector<llm::AnthropicMessage> history;
  std::string active_problem_tag = "general";
  runtime::ContextPolicy context_policy;  // the session's, widened by the plan
  context_packs::ContextBudgetPlan context_budget_plan;
  context_packs::TurnTaskStrategy task_strategy;
  std::string system_prompt;          // full mode
  std::string minimal_system_prompt;  // minimal mode
  std::optional<std::string> latest_user_text;
  std::optional<memory::RuntimeMemoryOverlay> memory_overlay;
  std::optional<llm::RuntimeMemoryTrace> memory_trace;
  context_packs::TurnContinuityFacts continuity;
  context_packs::TurnRuntimeSignals runtime_signals;
  // The turn's copy of the session's turn context index, loaded once here;
  // the turn changes it and writes it (chat/turn/turn_context_writes.hpp).
  context_packs::HeldTurnContextIndex turn_context_index;
  PromptModeSignals prompt_mode_signals;
  bool mission_initialized = false;
  bool mission_updated = false;
  // Handed to the after-turn memory and mission updates.
  std::optional<std::string> memory_turn_context;
};

struct TurnSetupInput {
  runtime::SessionState& session;
  const std::vector<app::ChatMessageInput>& messages;
  // The messages as the user sent them, before the turn listed their
  // attachments' handles in their text; the documents of the turn are read
  // from these. Null: `messages`.
  const std::vector<app::ChatMessageInput>* sent_messages = nullptr;
  std::string_view session_id;
  std::string_view request_id;
  const std::vector<llm::ToolDefinition>& tools;
  const llm::LlmService& service;
  std::string_view reply_language;
  // Filled by the features' setup hooks.
  const std::vector<mcp::McpServerInfo>* mcp_servers = nullptr;  // null: none
  const skills::SkillManager* skills = nullptr;
};

// The steps run in a fixed order, each feeding the next; the only waits are
// the mission router (at most six seconds) and the memory recall.
ChatTurnSetup prepare_chat_turn_setup(const TurnSetupInput& input);

}  // namespace ostrel::chat
