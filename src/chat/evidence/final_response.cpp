#include "chat/evidence/final_response.hpp"

namespace ostrel::chat {

std::expected<FinalResponse, std::string> prepare_final_response_text_with_provenance_and_diagnostics(
    const FinalResponseInput& input) {
  return FinalResponse{
      .content = enforce_cited_count_field_consistency_contract(input.answer.text, input.cited_count_evidence)};
}

std::expected<void, std::string> persist_evidence_cards(const runtime::SessionState&, std::string_view, std::uint32_t,
                                                        const std::vector<infra::Json>&) {
  return {};
}

void spawn_memory_update_after_completion(const AfterTurnUpdate&) {}
void spawn_mission_progress_update_after_completion(const AfterTurnUpdate&) {}
void spawn_evicted_span_summary_after_completion(const AfterTurnUpdate&) {}

}  // namespace ostrel::chat
