#pragma once
// The patent view of a request's source cards: which markers cite which
// patent number, which markers any citable card has, the one URL each patent's
// cards agree on, and the marker a patent's table cell should carry. Pure
// functions; patent numbers are the texts patent_number_from_card gives.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "evidence/evidence_card.hpp"

namespace ostrel::evidence {

struct PatentMarkerCandidate {
  std::string marker;  // canonical marker id
  std::string locator;
  std::optional<std::string> evidence_kind;
  std::optional<CitationSupport> citation_support;

  bool operator==(const PatentMarkerCandidate&) const = default;
};

struct PatentCitationContext {
  std::vector<std::string> patent_numbers;  // sorted by bytes, no repeats
  std::map<std::string, std::vector<std::string>> markers_by_patent;  // card order, no repeats
  std::map<std::string, std::vector<PatentMarkerCandidate>> candidates_by_patent;  // one per listed marker
  std::set<std::string> patent_markers;
  std::set<std::string> known_markers;  // of every citable card, patent or not
};

// Patent number to its URL; no URL where the cards disagree, absent where
// none of them has one.
using PatentNumberUrlIndex = std::map<std::string, std::optional<std::string>>;

// Cards that are metric or intermediate details cite nothing. Patent metadata
// cards give the patents, or every citable card when there is none of them.
PatentCitationContext build_patent_citation_context(const std::vector<EvidenceCard>& cards);

PatentNumberUrlIndex build_patent_number_url_index(const std::vector<EvidenceCard>& cards);

// The candidate of the best rank (search record, then fetched record or
// document, then fetched excerpt, then anything else) when no other shares it.
std::optional<std::string> primary_patent_marker_for_use(const std::vector<PatentMarkerCandidate>& candidates);

}  // namespace ostrel::evidence
