/*
 * Folds citation units into the caller's evidence view, keeping its key set and card list in step:
 * a card is added exactly when its key is new.
 */
#include "evidence/evidence_units.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

void append_artifact_units_to_evidence_view(EvidenceSessionView& view, std::string_view, std::uint32_t,
                                            const std::vector<tools::ArtifactCitationUnit>& citation_units) {
  for (const auto& unit : citation_units) {
    const std::string_view ref = infra::trim_whitespace(unit.artifact_ref);
    const std::string_view id = infra::trim_whitespace(unit.unit_id);
    // Units without an artifact reference are keyed by the bare id, so two of them with the same
    // id give one card.
    std::string key = ref.empty() ? std::string(id) : "artifact:" + std::string(ref) + "|unit:" + std::string(id);
    if (view.known_card_keys.insert(std::move(key)).second) view.cards.push_back(infra::Json(infra::write_json(unit)));
  }
}

}  // namespace ostrel::evidence
