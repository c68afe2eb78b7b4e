#pragma once
// What the chat turn takes of turn preparation before mission routing, memory
// recall and the system prompt builder arrive: the conversation in model form
// (one text message per request message with non-blank content), the latest
// user text, the problem tag of the text the turn is about, a plain full and
// minimal system prompt in the reply language, the session's context policy,
// and no routing signals, memory or mission change.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/seams/context_packs.hpp"
#include "chat/seams/mcp_servers.hpp"
#include "chat/seams/memory_overlay.hpp"
#include "chat/seams/skill_manager.hpp"
#include "chat/seams/turn_analysis.hpp"
#include "llm/conversation.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/llm_service.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct PromptModeSignals {
  bool first_turn = false;
  bool early_session = false;
  bool complex_planning = false;
  bool memory_heavy = false;
  bool working_context_rich = false;
};

struct ChatTurnSetup {
  std::vector<llm::AnthropicMessage> messages;
  std::optional<std::string> user_text;  // the latest user message's content
  std::string system_prompt_full;
  std::string system_prompt_minimal;
  runtime::ContextPolicy context_policy;
  bool mission_initialized = false;
  bool mission_updated = false;
  TurnTaskStrategy task_strategy;
  RetrievalPolicyState retrieval_policy;
  std::string active_problem_tag = "general";
  std::optional<TurnDiagContinuity> continuity;
  std::optional<RuntimeMemoryOverlay> memory_overlay;
  std::optional<llm::RuntimeMemoryTrace> memory_trace;
  PromptModeSignals prompt_signals;
  std::optional<TurnRuntimeSignals> runtime_signals;
  // Handed to the after-turn memory and mission updates.
  std::optional<std::string> memory_turn_context;
};

struct TurnSetupInput {
  const std::vector<McpServerInfo>& mcp_servers;
  runtime::SessionState& session;
  const std::vector<app::ChatMessageInput>& messages;
  std::string_view session_id;
  std::string_view request_id;
  const std::vector<llm::ToolDefinition>& tools;
  const llm::LlmService& service;
  std::string_view reply_language;
  const SkillManager* skills = nullptr;
};

// Never fails: whatever cannot be prepared is left out.
ChatTurnSetup prepare_chat_turn_setup(const TurnSetupInput& input);

}  // namespace ostrel::chat
