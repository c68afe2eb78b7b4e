#pragma once
// The evidence session view: everything the stored tool results of a turn
// (or of a stored session, rebuilt from disk) gave as evidence. It holds the
// citation and metric units in arrival order, the display cards projected
// from the citation units (one per source id, ASCII case ignored, numbered
// S1, S2, ... as the sources first appear), and for each unit identity key
// the step and request that produced it. A view is changed only through
// append_artifact_units_to_evidence_view, which keeps the display cards the
// projection of the whole unit list and the request's numbered sources in step.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "evidence/request_scoped_source_cards.hpp"
#include "tools/tool_results/citation_units.hpp"
#include "tools/tool_results/metric_units.hpp"

namespace ostrel::evidence {

struct EvidenceSessionView {
  std::vector<tools::ArtifactCitationUnit> citation_units;  // duplicates kept
  std::vector<tools::ArtifactMetricUnit> metric_units;
  std::vector<EvidenceCard> display_cards;
  std::unordered_map<std::string, std::uint32_t> unit_steps;    // unit identity key -> step
  std::unordered_map<std::string, std::string> unit_requests;  // unit identity key -> request id
  // The display card of each ASCII-lower-cased source id, so an append
  // projects only its own units.
  std::unordered_map<std::string, std::size_t> display_card_of_source;
  // The request's sources numbered from the citation-ready units so far.
  UnitSourceCards unit_sources;
};

// Adds one tool result's units. Every display card is stamped with the time
// of the call, as a fresh projection would be.
void append_artifact_units_to_evidence_view(EvidenceSessionView& view, std::string_view request_id,
                                            std::uint32_t step, std::vector<tools::ArtifactCitationUnit> citation_units,
                                            std::vector<tools::ArtifactMetricUnit> metric_units);

// One card per source id of the citation-ready units that have an address,
// a source id and a claim, holding the last unit accepted for that source;
// a files-snippet card gives way only to another files-snippet card. A blank
// title becomes "Untitled source".
std::vector<EvidenceCard> project_display_cards_from_citation_units(
    const std::vector<tools::ArtifactCitationUnit>& units);

// The card of one unit, without an id; `retrieved_at` is now, in UTC with a
// "+00:00" offset, and `snippet_hash` the digest of the unit's artifact,
// unit id, source id and locator.
EvidenceCard project_evidence_card_from_citation_unit(const tools::ArtifactCitationUnit& unit);
// The same with a given `retrieved_at`, for callers that project many units at one time.
EvidenceCard project_evidence_card_from_citation_unit(const tools::ArtifactCitationUnit& unit,
                                                      const std::string& retrieved_at);

// The current time as projected cards carry it: RFC 3339 in UTC with "+00:00".
std::string evidence_retrieved_at_now();

}  // namespace ostrel::evidence
