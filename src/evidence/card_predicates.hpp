#pragma once
// Small tests and accessors over cards, used throughout the evidence code.
// All total: missing or empty values give false, `Other` or no value.
#include <optional>
#include <string>
#include <string_view>

#include "evidence/evidence_card.hpp"
#include "infra/text/regex.hpp"

namespace ostrel::evidence {

// A stored artifact or a search statistic rather than a citable source:
// the source id begins with "artifact:" or "metric:", the locator is
// "full_output", "search_summary" or "search_overlap", or the claim opens with
// a search summary or full-output label (all trimmed, ASCII case ignored).
bool is_intermediate_source_detail(std::string_view source_id, std::string_view locator, std::string_view claim);

// A search summary or overlap card, by evidence kind (exact) or source type.
bool is_metric_source_card(const EvidenceCard& card);

// A patent search or fetch record: kind "fetch_record", "fetch_excerpt" or
// "search_record" and source type "patent", ASCII case ignored, not trimmed.
bool is_patent_metadata_card(const EvidenceCard& card);

// By source type first, else by the stored address.
EvidenceLane evidence_lane_from_card(const EvidenceCard& card);

// The card's own patent number when it normalises, else the first patent
// token of the title, else of the address.
std::optional<std::string> patent_number_from_card(const EvidenceCard& card);

// The canonical address, else the stored one, when it is an "http..." text of
// more than three bytes; product patent fragments normalised.
std::optional<std::string> canonical_http_url_from_card(const EvidenceCard& card);

// Group 1: a patent number token (two capitals, five or more digits, up to
// four kind-code characters).
const infra::Regex& FALLBACK_PATENT_TOKEN_RE();

}  // namespace ostrel::evidence
