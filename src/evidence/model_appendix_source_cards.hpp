#pragma once
// Source cards read from an answer's sources list (the model's own, or the
// block the system appended): each listed marker is matched to a source
// card of the request, else to the request card that carries the marker,
// else made into a card of the line alone. Results are ordered by marker
// number. Pure except for the clock, which dates a line without retrieval time.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "evidence/model_sources_appendix.hpp"

namespace ostrel::evidence {

// 110 or 100 for the same URL (110 when the locators agree too), else the
// best of patent number 90, locator 88 (78 across types), source id 85 (75)
// and title 80 (70); 0 for no match.
std::uint8_t score_model_source_entry_against_card(const ParsedModelSourceEntry& entry, const EvidenceCard& card);

// The card of a line with a marker label, built from the line alone; none
// for search summaries, search-statistics lines and tool-provenance lines.
std::optional<EvidenceCard> build_request_scoped_source_card_from_line(std::string_view line);

// The answer's listed sources as cards of the request where they match one;
// patent cards keep the request's marker, other cards take the answer's.
std::vector<EvidenceCard> build_request_scoped_source_cards_from_model_appendix(
    std::string_view answer, const std::vector<EvidenceCard>& request_cards);

// The answer's listed sources as cards of their lines alone.
std::vector<EvidenceCard> build_request_scoped_source_cards_from_text(std::string_view answer);

}  // namespace ostrel::evidence
