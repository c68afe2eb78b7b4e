#pragma once
// Evidence units of tool results as the chat turn sees them. Until the
// evidence module arrives no result yields units; the view still collects the
// cards it is given, once per card key.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tool_results/artifact_persist.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::evidence {

// The turn's evidence cards, in the order they were first seen.
struct EvidenceSessionView {
  std::vector<infra::Json> cards;
  std::set<std::string> known_card_keys;
};

std::vector<infra::Json> extract_citation_units_from_tool_result(const runtime::SessionState& session,
                                                                 const llm::ToolUseRequest& call,
                                                                 const infra::Json& result,
                                                                 const tools::PersistedToolResultArtifact& artifact);

std::vector<infra::Json> extract_metric_units_from_tool_result(const llm::ToolUseRequest& call,
                                                               const infra::Json& result,
                                                               const tools::PersistedToolResultArtifact& artifact);

// Adds each citation unit as a card keyed by its "unit_id" (else its compact
// text), skipping keys already in the view.
void append_artifact_units_to_evidence_view(EvidenceSessionView& view, std::string_view request_id,
                                            std::uint32_t step, const std::vector<infra::Json>& citation_units);

}  // namespace ostrel::evidence
