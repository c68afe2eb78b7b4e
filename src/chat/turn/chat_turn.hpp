#pragma once
// What one chat turn holds from its first check to its last effect: what it
// was given, what the preflight settled, the turn setup and the state the
// step loop keeps across steps. What a feature keeps for the turn lives in
// that feature's own state (`feature_states`), not here. Lives on the
// request's worker thread only.
#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/requests/execution_context.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/turn_tool_calls.hpp"
#include "chat/turn/turn_conversation.hpp"
#include "chat/turn_setup/turn_setup.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/llm_service.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// What the turn's full diagnostic reports of its steps, and where the step
// payloads and usage records are written.
struct TurnTrace {
  std::vector<std::string> tool_sequence;
  std::vector<std::string> semantic_sequence;
  std::vector<std::string> runtime_markers;  // guard hits and the markers features add
  std::string prompt_mode = "full";           // the last step's
  std::string context_pressure = "relaxed";   // the last step's
  std::filesystem::path dump_folder;
};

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
  std::string session_id;
  std::string session_id_hash;
  runtime::SessionState session;
  // The request's messages, read once when the turn starts; everything after
  // reads them here.
  std::vector<app::ChatMessageInput> messages;

  // What the turn offers (sorted by name) and what a tool call of a step runs
  // under (the registry, the enabled names, the languages), shared with the
  // calls' threads.
  std::vector<llm::ToolDefinition> tools;
  std::shared_ptr<const ToolTurnContext> tool_context;
  std::string reply_language = "en";
  VerifiedChatExecutionContext execution_context;
  ChatTurnSetup setup;

  // The step loop's state across steps.
  TurnConversation conversation;
  TurnToolCalls tool_calls;
  TurnTrace trace;

  // One state per registered feature, in `app.turn_features` order.
  std::vector<std::any> feature_states;

  // Whole milliseconds since the turn began.
  std::uint64_t elapsed_ms() const;
  // {"request_id", "session_id_hash"} and the given fields.
  infra::Json event_fields(infra::Json fields = infra::Json::object()) const;
  void store_session();
};

}  // namespace ostrel::chat
