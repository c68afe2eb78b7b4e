#pragma once
// What one chat turn holds from its first check to its last effect: what it
// was given, what the preflight settled, the turn setup and the state the
// step loop keeps across steps. Lives on the request's worker thread only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "mcp/mcp_planning/mcp_discovery_guard.hpp"
#include "chat/tool_calls/tool_loop_guard.hpp"
#include "evidence/evidence_session_view.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "chat/requests/execution_context.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_resource_readiness.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "chat/turn_setup/turn_setup.hpp"
#include "chat/evidence/cited_count_contract.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/llm_service.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct ChatTurn {
  ChatApp& app;
  ChatManager& manager;
  std::string request_id;
  const std::stop_token& token;
  const app::ChatRequest& request;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  llm::LlmService service;
  std::optional<std::string> requested_model_id;
  std::uint32_t step_limit = 0;
  std::optional<app::ChatFlowContext> flow_context;
  std::optional<app::ChatFlowExpectation> flow_expectation;
  std::string session_id;
  std::string session_id_hash;
  runtime::SessionState session;

  // What the turn can run, from the catalogue and the application's handlers.
  std::shared_ptr<const ToolRegistry> tool_registry;
  std::vector<llm::ToolDefinition> tools;  // the turn's (the registry's the turn shows), sorted by name
  std::set<std::string> allowed_tools;
  // What a tool call of a step runs under, built once the turn's tools and
  // languages are settled; shared with the calls' threads.
  std::shared_ptr<const ToolTurnContext> tool_context;
  std::optional<mcp::McpServerManager> mcp_manager;
  std::vector<mcp::McpServerInfo> mcp_servers;  // those the turn shows
  std::optional<std::string> preference_language;
  std::optional<std::string> preference_user_name;
  std::string reply_language = "en";
  std::vector<app::ChatMessageInput> messages;
  std::optional<skills::SkillManager> skill_manager;  // none when it could not be built
  const skills::SkillManager* skills = nullptr;
  VerifiedChatExecutionContext execution_context;
  ChatTurnSetup setup;
  std::filesystem::path dump_folder;

  // The step loop's state across steps.
  std::vector<llm::AnthropicMessage> conversation;
  ToolLoopFailures loop_failures;
  mcp::McpDiscoveryState discovery;
  evidence::EvidenceSessionView evidence;  // the units of the turn's stored tool results
  std::vector<evidence::EvidenceCard> evidence_cards;  // the view's display cards after the last tool result
  std::vector<std::string> tool_sequence;
  std::vector<std::string> semantic_sequence;
  std::vector<std::string> runtime_markers;
  std::vector<std::string> output_paths;
  CitedCountConsistencyEvidence cited_count_evidence;
  skills::SeenReadinessFingerprints readiness_fingerprints;  // pending sets already handled this turn
  std::string prompt_mode = "full";
  std::string context_pressure = "relaxed";
  bool answer_streamed = false;

  // Whole milliseconds since the turn began.
  std::uint64_t elapsed_ms() const;
  // {"request_id", "session_id_hash"} and the given fields.
  infra::Json event_fields(infra::Json fields = infra::Json::object()) const;
  void store_session();
};

}  // namespace ostrel::chat
