#pragma once
// The updates a finished turn starts without delaying its answer: the memory
// update (only logged: long-term memory indexes the session when its chat is
// synced), the mission progress written by the progress curator, and the
// summary of the history span that fell out of the model's context. Each
// spawn returns at once; a started update runs on a thread of its own under
// its time limit, stores its result only while it still fits the session,
// and ends in exactly one log event. Nothing here reaches the user.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_manager.hpp"
#include "evidence/evidence_card.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "llm/conversation.hpp"
#include "llm/llm_service.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

inline constexpr std::size_t summary_raw_tail_messages = 24;
inline constexpr std::uint64_t summary_budget_floor_tokens = 64000;
inline constexpr std::size_t previous_summary_tail_chars = 600;
inline constexpr std::chrono::seconds history_summary_time_limit{20};
inline constexpr std::chrono::seconds mission_progress_time_limit{10};

// Everything the three after-turn updates are given.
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

// Draws the next mission progress update number. The numbers start at the
// process's start time in milliseconds since the epoch, so an update after a
// restart is numbered above those a previous run stored; they grow by one per
// update and stay at the largest value once there.
std::uint64_t next_mission_progress_update_seq();

// Waits until no after-turn update of this manager runs; false when the
// deadline came first.
bool wait_for_after_turn_updates(const ChatManager& manager, infra::Deadline deadline);

}  // namespace ostrel::chat
