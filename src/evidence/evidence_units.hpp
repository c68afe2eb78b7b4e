#pragma once
// The turn's evidence view as the chat turn sees it until the evidence
// session view arrives: it collects the citation units of the turn's stored
// tool results as cards, once per unit identity (artifact and unit id).
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/tool_results/citation_units.hpp"

namespace ostrel::evidence {

// The turn's evidence cards, in the order they were first seen.
struct EvidenceSessionView {
  std::vector<infra::Json> cards;
  std::set<std::string> known_card_keys;
};

// Adds each citation unit, written as JSON, keyed by its trimmed artifact
// reference and unit id, skipping keys already in the view.
void append_artifact_units_to_evidence_view(EvidenceSessionView& view, std::string_view request_id,
                                            std::uint32_t step,
                                            const std::vector<tools::ArtifactCitationUnit>& citation_units);

}  // namespace ostrel::evidence
