#pragma once
// The evidence cards of a request as the step messages read them, before the
// evidence session view arrives: a card read leniently from its JSON form,
// every card of the request is a source card, and balancing takes the
// citable sources in turn.
#include <cstddef>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "evidence/evidence_units.hpp"
#include "infra/text/json.hpp"

namespace ostrel::evidence {

// A member that is missing or of the wrong type reads as empty or absent;
// a value that is no object reads as an empty card.
EvidenceCard evidence_card_from_json(const infra::Json& value);
std::vector<EvidenceCard> evidence_cards_from_json(const std::vector<infra::Json>& values);

std::vector<EvidenceCard> build_request_scoped_source_cards(const std::vector<EvidenceCard>& cards,
                                                            const EvidenceSessionView& view);

// At most `limit` cards, metric cards left out: one card of each source in
// the order the sources first appear, then a second of each, and so on.
std::vector<EvidenceCard> build_balanced_citation_anchor_cards(const std::vector<EvidenceCard>& cards,
                                                               std::size_t limit);

}  // namespace ostrel::evidence
