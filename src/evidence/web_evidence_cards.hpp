#pragma once
// Evidence cards from a normalised web search: one card per usable reference
// of a hit, or one card for a hit without references. The cards come back
// unnumbered (empty id) and without artifact fields.
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"

namespace ostrel::evidence {

// Digest text: "<evidence kind>|<trimmed url>|<trimmed claim>"; the source id
// is "<source type>:" and the digest's first 12 hex digits, so two cards of one
// kind, address and claim share it whatever their titles.
EvidenceCard build_web_evidence_card(std::string_view source_type, std::string_view source_title,
                                     std::string_view url, std::string_view locator, float confidence,
                                     std::string_view claim, std::string_view retrieved_at,
                                     std::string_view evidence_kind);

}  // namespace ostrel::evidence

namespace ostrel::tools {

// Cards in row order, one row's cards in reference order. Declared beside the
// result type's namespace so that the result meets IntoEvidenceCards.
std::vector<evidence::EvidenceCard> into_evidence_cards(NormalizedWebSearchLikeResult result,
                                                        std::string_view retrieved_at);

}  // namespace ostrel::tools

static_assert(ostrel::evidence::IntoEvidenceCards<ostrel::tools::NormalizedWebSearchLikeResult>);
