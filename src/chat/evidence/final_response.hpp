#pragma once
// What the chat turn takes of evidence and the final response before they
// arrive: the answer text is the final content once the cited-count contract
// has corrected it (no source markers to check, no warnings, no source
// cards); an answer with no visible text fails with the empty-answer message
// ("EMPTY_MODEL_RESPONSE_ROOT_CAUSE: ...", from the step's diagnostic when it
// has one) instead of ending blank; the after-turn memory, mission-progress
// and evicted-span updates have nothing to start.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_manager.hpp"
#include "chat/evidence/cited_count_contract.hpp"
#include "evidence/evidence_card.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/llm_service.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct FinalResponseInput {
  std::string_view request_id;
  std::string_view session_id;
  std::uint32_t step = 0;
  const llm::StreamResult& answer;
  const std::vector<std::string>& tool_result_summaries;
  const std::vector<std::string>& output_paths;
  const std::vector<evidence::EvidenceCard>& evidence_cards;
  std::string_view evidence_mode;
  std::string_view search_metrics_visibility;
  std::string_view reply_language;
  const runtime::SessionState& session;
  const CitedCountConsistencyEvidence& cited_count_evidence;
};

struct FinalResponse {
  std::string content;
  std::vector<std::string> contract_warnings;
  std::vector<evidence::EvidenceCard> source_cards;  // the request's own, for its evidence card index
};

std::expected<FinalResponse, std::string> prepare_final_response_text_with_provenance_and_diagnostics(
    const FinalResponseInput& input);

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
