/*
 * Turns source cards into lookups keyed by patent number: the markers that cite each patent, and
 * the one URL its cards agree on. Both builders first drop cards that may not be cited, then group
 * the rest by patent. primary_patent_marker_for_use is applied later to one candidate list of the
 * finished context and ranks its entries by how the evidence was obtained. No state outlives a
 * call.
 */
#include "evidence/patent_citation_context.hpp"

#include <algorithm>
#include <ranges>

#include "evidence/card_predicates.hpp"
#include "evidence/patent_source_identity.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::evidence {

namespace {

bool is_citable_patent_context_card(const EvidenceCard& card) {
  return !is_metric_source_card(card) && !is_intermediate_source_detail(card.source_id, card.locator, card.claim);
}

// Lower is better. Kind or locator alone is enough, and the tests run in order, so a
// "fetch_record" with the locator "search_result" ranks 0, not 1.
int patent_candidate_rank(const PatentMarkerCandidate& candidate) {
  const std::string kind = infra::ascii_lowercase(candidate.evidence_kind.value_or(""));
  const std::string locator = infra::ascii_lowercase(candidate.locator);
  if (kind == "search_record" || locator == "search_result") return 0;
  if (kind == "fetch_record" || locator == "document") return 1;
  if (kind == "fetch_excerpt") return 2;
  return 3;
}

}  // namespace

PatentCitationContext build_patent_citation_context(const std::vector<EvidenceCard>& cards) {
  PatentCitationContext context;
  std::vector<const EvidenceCard*> eligible;
  for (const EvidenceCard& card : cards)
    if (is_citable_patent_context_card(card)) eligible.push_back(&card);
  // Collected before the list is narrowed to patent cards, so that markers of other sources are
  // still recognised as known.
  for (const EvidenceCard* card : eligible)
    if (auto marker = normalize_source_marker_id(card->id)) context.known_markers.insert(std::move(*marker));

  std::vector<const EvidenceCard*> patent_cards;
  std::ranges::copy_if(eligible, std::back_inserter(patent_cards),
                       [](const EvidenceCard* card) { return is_patent_metadata_card(*card); });
  if (patent_cards.empty()) patent_cards = eligible;

  for (const EvidenceCard* card : patent_cards) {
    auto marker = normalize_source_marker_id(card->id);
    auto number = patent_number_from_card(*card);
    if (!marker || !number) continue;
    std::vector<std::string>& markers = context.markers_by_patent[*number];
    // The first card with a marker supplies its candidate. Skipping repeats here keeps the marker
    // list and the candidate list in step, entry for entry.
    if (std::ranges::find(markers, *marker) != markers.end()) continue;
    markers.push_back(*marker);
    context.candidates_by_patent[*number].push_back({.marker = *marker,
                                                     .locator = card->locator,
                                                     .evidence_kind = card->evidence_kind,
                                                     .citation_support = citation_support_from_card(*card)});
    // The move comes last because the lines above still copy the marker.
    context.patent_markers.insert(std::move(*marker));
  }
  for (const auto& number : context.markers_by_patent | std::views::keys) context.patent_numbers.push_back(number);
  return context;
}

PatentNumberUrlIndex build_patent_number_url_index(const std::vector<EvidenceCard>& cards) {
  std::vector<const EvidenceCard*> usable;
  for (const EvidenceCard& card : cards)
    if (is_citable_patent_context_card(card)) usable.push_back(&card);
  // With no citable card at all, intermediate details may still supply a URL, but metric cards may
  // not.
  if (usable.empty())
    for (const EvidenceCard& card : cards)
      if (!is_metric_source_card(card)) usable.push_back(&card);

  std::map<std::string, std::set<std::string>> urls_by_patent;
  for (const EvidenceCard* card : usable) {
    if (!is_patent_metadata_card(*card)) continue;
    auto number = patent_number_from_card(*card);
    auto url = canonical_http_url_from_card(*card);
    if (number && url) urls_by_patent[*number].insert(std::move(*url));
  }
  PatentNumberUrlIndex index;
  // Two different URLs for one patent leave an entry without a URL, which is not the same as
  // having no entry.
  for (auto& [number, urls] : urls_by_patent)
    index.emplace(number, urls.size() == 1 ? std::optional<std::string>(*urls.begin()) : std::nullopt);
  return index;
}

std::optional<std::string> primary_patent_marker_for_use(const std::vector<PatentMarkerCandidate>& candidates) {
  const PatentMarkerCandidate* best = nullptr;
  int best_rank = 0;
  bool tied = false;
  for (const PatentMarkerCandidate& candidate : candidates) {
    const int rank = patent_candidate_rank(candidate);
    // A better rank clears an earlier tie: ranks 2, 2, 0 give the third candidate, while 0, 0, 2
    // give none.
    if (!best || rank < best_rank) {
      best = &candidate;
      best_rank = rank;
      tied = false;
    } else if (rank == best_rank) {
      tied = true;
    }
  }
  if (!best || tied) return std::nullopt;
  return best->marker;
}

}  // namespace ostrel::evidence
