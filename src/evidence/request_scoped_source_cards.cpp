#include "evidence/request_scoped_source_cards.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "evidence/card_predicates.hpp"
#include "evidence/evidence_session_view.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

using Identity = PatentSourceIdentity;
using Sources = RequestScopedSourceCards;

void hold(Sources& sources, const Identity& identity, std::size_t position) {
  std::vector<std::size_t>& holders = sources.patent_holders[identity];
  holders.push_back(position);
  if (holders.size() == 1) sources.patent_index[identity] = position;
  else if (holders.size() == 2) sources.patent_index.erase(identity);
}

void release(Sources& sources, const Identity& identity, std::size_t position) {
  auto found = sources.patent_holders.find(identity);
  if (found == sources.patent_holders.end()) return;
  std::vector<std::size_t>& holders = found->second;
  if (auto at = std::ranges::find(holders, position); at != holders.end()) holders.erase(at);
  if (holders.size() == 1) {
    sources.patent_index[identity] = holders.front();
  } else if (holders.empty()) {
    sources.patent_index.erase(identity);
    sources.patent_holders.erase(found);
  }
}

// Both cards name a patent id, and not the same one.
bool different_patent_ids(const EvidenceCard& a, const EvidenceCard& b) {
  if (!a.patent_id || !b.patent_id) return false;
  const std::string_view left = infra::trim_whitespace(*a.patent_id);
  const std::string_view right = infra::trim_whitespace(*b.patent_id);
  if (left.empty() || right.empty()) return false;
  return !infra::equals_ignore_ascii_case(*a.patent_id, *b.patent_id);
}

}  // namespace

void RequestScopedSourceCards::rebuild_patent_index() {
  patent_index.clear();
  patent_holders.clear();
  for (std::size_t i = 0; i < cards.size(); ++i)
    for (const Identity& identity : Identity::identities_from_card(cards[i])) hold(*this, identity, i);
}

void RequestScopedSourceCards::push(EvidenceCard card) {
  const std::vector<Identity> identities = Identity::identities_from_card(card);
  if (identities.empty()) {
    cards.push_back(std::move(card));
    return;
  }
  std::vector<std::size_t> matches;
  if (!patent_index.empty())
    for (const Identity& identity : identities) {
      auto found = patent_index.find(identity);
      if (found == patent_index.end() || different_patent_ids(cards[found->second], card)) continue;
      if (std::ranges::find(matches, found->second) == matches.end()) matches.push_back(found->second);
    }
  std::ranges::sort(matches);

  if (matches.empty()) {
    cards.push_back(std::move(card));
    for (const Identity& identity : identities) hold(*this, identity, cards.size() - 1);
    return;
  }

  const std::size_t first = matches.front();
  const EvidenceCard* best = &cards[first];
  int best_rank = PatentSourcePreference::from_card(*best).rank;
  for (std::size_t i = 1; i < matches.size(); ++i)
    if (const int rank = PatentSourcePreference::from_card(cards[matches[i]]).rank; rank > best_rank) {
      best = &cards[matches[i]];
      best_rank = rank;
    }
  if (PatentSourcePreference::from_card(card).rank > best_rank) best = &card;
  EvidenceCard merged = *best;
  merged.id = cards[first].id;
  for (std::size_t position : matches) merge_patent_card_metadata(merged, cards[position]);
  merge_patent_card_metadata(merged, card);

  if (matches.size() > 1) {
    cards[first] = std::move(merged);
    for (auto position = matches.rbegin(); position != matches.rend() - 1; ++position)
      cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(*position));
    rebuild_patent_index();  // later positions moved
    return;
  }
  for (const Identity& identity : Identity::identities_from_card(cards[first])) release(*this, identity, first);
  cards[first] = std::move(merged);
  for (const Identity& identity : Identity::identities_from_card(cards[first])) hold(*this, identity, first);
}

void UnitSourceCards::push_unit_card(EvidenceCard card) {
  card.id = "S" + std::to_string(sources.cards.size() + 1);
  if (held_ids.contains(card.id)) {
    std::set<std::string> used = held_ids;
    std::uint64_t counter = 1;
    card.id = next_unused_source_marker_id(used, counter);
  }
  const std::size_t held_before = sources.cards.size();
  std::string id = card.id;
  sources.push(std::move(card));
  if (sources.cards.size() > held_before) {
    held_ids.insert(std::move(id));
  } else if (sources.cards.size() < held_before) {
    held_ids.clear();
    for (const EvidenceCard& held : sources.cards) held_ids.insert(held.id);
  }
}

RequestScopedSourceCards build_request_scoped_source_cards(const std::vector<EvidenceCard>& cards,
                                                           const EvidenceSessionView* view) {
  if (view != nullptr && !view->unit_sources.sources.cards.empty()) {
    RequestScopedSourceCards sources = view->unit_sources.sources;
    const std::string retrieved_at = evidence_retrieved_at_now();
    for (EvidenceCard& card : sources.cards) card.retrieved_at = retrieved_at;
    return sources;
  }

  RequestScopedSourceCards sources;
  std::set<std::string> used;
  std::uint64_t counter = 1;
  for (const EvidenceCard& card : cards) {
    if (is_intermediate_source_detail(card.source_id, card.locator, card.claim) || is_metric_source_card(card)) continue;
    EvidenceCard copy = card;
    if (auto id = normalize_source_marker_id(card.id); id && !used.contains(*id)) {
      used.insert(*id);
      copy.id = std::move(*id);
    } else {
      copy.id = next_unused_source_marker_id(used, counter);
    }
    sources.push(std::move(copy));
  }
  return sources;
}

}  // namespace ostrel::evidence
