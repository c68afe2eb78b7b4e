/*
 * Ties the `cited_count` contract to two points of a turn: finished tool calls feed the evidence,
 * and the final text is checked against it, so only results registered by then count.
 */
#include "chat/evidence/cited_count_turn_feature.hpp"

#include <utility>

namespace ostrel::chat {

TurnFeature cited_count_turn_feature() {
  return turn_feature<CitedCountConsistencyEvidence>({
      .name = "cited_counts",
      .after_tool_completion =
          [](ChatTurn&, CitedCountConsistencyEvidence& evidence, FinishedToolCall& done) {
            // No services are passed, so the default pending_enrichment_services() applies.
            evidence.register_tool_result(done.call.name, done.result);
          },
      .final_text = [](ChatTurn&, CitedCountConsistencyEvidence& evidence,
                       std::string text) { return enforce_cited_count_field_consistency_contract(std::move(text), evidence); },
  });
}

}  // namespace ostrel::chat
