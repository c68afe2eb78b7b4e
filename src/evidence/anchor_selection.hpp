#pragma once
// The citation anchors a step shows the model: a short, balanced list of the
// request's source cards, so that neither one tool result's many cards nor
// search summaries fill it while other sources wait. Also the identity keys
// by which a source card and a citation unit count once. Pure functions.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"

namespace ostrel::evidence {

// "artifact:<ref>|unit:<id>" with both trimmed when the reference is not
// blank, else the trimmed unit id.
std::string citation_unit_identity_key(std::string_view unit_id, std::optional<std::string_view> artifact_ref);

// "citation_unit:<unit key>" for a card of a citation unit, else
// "marker:<canonical id>" when the id normalises, else
// "card:<source type>|<source id>|<locator>" untrimmed.
std::string request_scoped_source_identity_key(const EvidenceCard& card);

// Canonical marker ids already in an anchor list.
using ChosenAnchorIds = std::set<std::string>;

// At most `limit` cards taken round-robin over groups (one per tool-result
// artifact, else artifact locator, else citation unit, else the card alone),
// in the order the groups first appear; cards whose id is in `chosen` and
// repeats of an identity key are passed over.
std::vector<const EvidenceCard*> select_balanced_visible_cards(const std::vector<const EvidenceCard*>& cards,
                                                               const ChosenAnchorIds& chosen, std::size_t limit);

// Appends the selected cards whose canonical id is not yet chosen; a card
// whose id does not normalise is always appended.
void append_unique_anchor_cards(std::vector<const EvidenceCard*>& anchors, ChosenAnchorIds& chosen,
                                std::vector<const EvidenceCard*> selection);

// At most `limit` anchors, leaving out intermediate details and metric cards:
// web aggregate summaries first (at most min(limit - 1, 4) of them when other
// cards wait), then the other cards, then a fill from all.
std::vector<EvidenceCard> build_balanced_citation_anchor_cards(const std::vector<EvidenceCard>& cards,
                                                               std::size_t limit);

}  // namespace ostrel::evidence
