#pragma once
// The updates a finished turn starts in the background: the memory update,
// the mission progress and the summary of the history span that fell out of
// the context. Not built yet: each returns at once and starts nothing.
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_manager.hpp"
#include "evidence/evidence_card.hpp"
#include "llm/conversation.hpp"
#include "llm/llm_service.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Everything the three after-turn updates are given; each returns at once.
struct AfterTurnUpdate {
  ChatManager& manager;
  std::string session_id;
  std::string request_id;
  std::optional<std::string> memory_turn_context;
  std::string final_content;
  llm::LlmService service;
  std::string reply_language;
  runtime::SessionState session;
  std::optional<std::string> user_text;
  std::vector<std::string> tool_result_summaries;
  std::vector<evidence::EvidenceCard> evidence_cards;
  std::vector<llm::AnthropicMessage> messages;
};

void spawn_memory_update_after_completion(const AfterTurnUpdate& update);
void spawn_mission_progress_update_after_completion(const AfterTurnUpdate& update);
void spawn_evicted_span_summary_after_completion(const AfterTurnUpdate& update);

}  // namespace ostrel::chat
