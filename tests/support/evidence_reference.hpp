/*
 * Turns citation units or ready-made cards into numbered evidence cards, preferring obvious steps
 * to speed. One function builds the display list, where a repeated source replaces its card in
 * place. The other gives each card an id and pushes it into a store that merges cards found to
 * describe the same patent. That store finds them through an index of positions, which has to be
 * rebuilt whenever cards with identities are added, merged or removed.
 */
#pragma once
// The display cards and the request's source cards computed the slow, plain
// way: the display cards recomputed from all units with a linear search per
// unit, and the patent index rebuilt from all cards after every push. The
// property test holds the library's fast forms to these results; the
// evidence view benchmark times them side by side.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "evidence/card_predicates.hpp"
#include "evidence/evidence_session_view.hpp"
#include "evidence/patent_source_identity.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::test {

inline std::vector<evidence::EvidenceCard> reference_display_cards(
    const std::vector<tools::ArtifactCitationUnit>& units, const std::string& retrieved_at) {
  std::vector<evidence::EvidenceCard> accepted;
  for (const auto& unit : units) {
    if (!unit.citation_ready) continue;
    evidence::EvidenceCard card = evidence::project_evidence_card_from_citation_unit(unit, retrieved_at);
    // Incomplete cards are dropped before numbering, so they leave no gap in the S numbers.
    if (infra::is_all_whitespace(card.url_or_path) || infra::is_all_whitespace(card.source_id) ||
        infra::is_all_whitespace(card.claim))
      continue;
    if (infra::is_all_whitespace(card.source_title)) card.source_title = "Untitled source";
    auto held = std::ranges::find_if(accepted, [&](const evidence::EvidenceCard& other) {
      return infra::equals_ignore_ascii_case(other.source_id, card.source_id);
    });
    if (held != accepted.end()) {
      // A card from a file snippet is not replaced by one of another kind. In all other cases the
      // later card wins.
      if (held->evidence_kind == "files_snippet" && card.evidence_kind != "files_snippet") continue;
      // The newcomer takes over the old id and position. Sources a, b, A give two cards: S1 with
      // the content of the third unit, and S2.
      card.id = held->id;
      *held = std::move(card);
    } else {
      // The list never shrinks, so its size plus one is always a free number.
      card.id = "S" + std::to_string(accepted.size() + 1);
      accepted.push_back(std::move(card));
    }
  }
  return accepted;
}

// The index maps an identity to a position in cards, and holds only identities that belong to
// exactly one card.
struct ReferenceSources {
  using Identity = evidence::PatentSourceIdentity;
  std::vector<evidence::EvidenceCard> cards;
  std::vector<std::pair<Identity, std::size_t>> index;

  std::optional<std::size_t> indexed(const Identity& identity) const {
    for (const auto& [held, position] : index)
      if (held == identity) return position;
    return std::nullopt;
  }

  void rebuild() {
    index.clear();
    // Remembers identities seen on two cards. If cards 0, 1 and 2 share one, card 0 adds it, card
    // 1 removes it, and without this list card 2 would add it again.
    std::vector<Identity> ambiguous;
    for (std::size_t i = 0; i < cards.size(); ++i)
      for (const Identity& identity : Identity::identities_from_card(cards[i])) {
        if (std::ranges::find(ambiguous, identity) != ambiguous.end()) continue;
        auto held = std::ranges::find_if(index, [&](const auto& entry) { return entry.first == identity; });
        // A card that yields the same identity twice does not clash with itself.
        if (held != index.end() && held->second != i) {
          index.erase(held);
          ambiguous.push_back(identity);
        } else if (held == index.end()) {
          index.emplace_back(identity, i);
        }
      }
  }

  void push(evidence::EvidenceCard card) {
    const auto identities = Identity::identities_from_card(card);
    // Such a card can neither match nor be indexed. Appending it moves no earlier position, so no
    // rebuild is needed.
    if (identities.empty()) {
      cards.push_back(std::move(card));
      return;
    }
    std::vector<std::size_t> matches;
    if (!index.empty())
      for (const Identity& identity : identities) {
        auto p = indexed(identity);
        if (!p) continue;
        const evidence::EvidenceCard& held = cards[*p];
        const auto lowered = [](const std::optional<std::string>& id) {
          return infra::ascii_lowercase(infra::trim_whitespace(id.value_or("")));
        };
        // A shared identity does not join two cards whose patent ids are both filled in and differ
        // by more than letter case.
        if (!lowered(held.patent_id).empty() && !lowered(card.patent_id).empty() &&
            infra::ascii_lowercase(*held.patent_id) != infra::ascii_lowercase(*card.patent_id))
          continue;
        // Several identities may lead to the same card, which must be merged and erased only once.
        if (std::ranges::find(matches, *p) == matches.end()) matches.push_back(*p);
      }
    // Ascending order makes the first match the earliest card, whose place and id survive.
    std::ranges::sort(matches);
    if (matches.empty()) {
      cards.push_back(std::move(card));
      rebuild();
      return;
    }
    const std::size_t k = matches.front();
    const std::string kept_id = cards[k].id;
    const evidence::EvidenceCard* best = &cards[k];
    // Only a strictly higher rank takes over, so on a tie the earliest card stays the base, and
    // the new card must beat all the held ones.
    for (std::size_t i = 1; i < matches.size(); ++i)
      if (evidence::PatentSourcePreference::from_card(cards[matches[i]]).rank >
          evidence::PatentSourcePreference::from_card(*best).rank)
        best = &cards[matches[i]];
    if (evidence::PatentSourcePreference::from_card(card).rank > evidence::PatentSourcePreference::from_card(*best).rank)
      best = &card;
    // A copy, because best may point into cards, and the original is still needed for the metadata
    // merge below.
    evidence::EvidenceCard merged = *best;
    merged.id = kept_id;
    for (std::size_t m : matches) evidence::merge_patent_card_metadata(merged, cards[m]);
    evidence::merge_patent_card_metadata(merged, card);
    cards[k] = std::move(merged);
    // Erases from the back so that the remaining positions stay valid. With matches 1, 4 and 6, it
    // removes 6, then 4, and keeps 1.
    for (std::size_t i = matches.size(); i-- > 1;) cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(matches[i]));
    rebuild();
  }
};

inline ReferenceSources reference_source_cards(const std::vector<evidence::EvidenceCard>& given,
                                               const evidence::EvidenceSessionView* view,
                                               const std::string& retrieved_at) {
  // A view takes precedence over the given cards, which are used only when there is no view or it
  // yields no card.
  if (view != nullptr) {
    ReferenceSources sources;
    for (const auto& unit : view->citation_units) {
      if (!unit.citation_ready) continue;
      evidence::EvidenceCard card = evidence::project_evidence_card_from_citation_unit(unit, retrieved_at);
      card.id = "S" + std::to_string(sources.cards.size() + 1);
      std::set<std::string> held;
      for (const auto& other : sources.cards) held.insert(other.id);
      // Merging shrinks the list, so size plus one can be taken. If S1, S2 and S3 are held and a
      // push joins the first two, S1 and S3 remain and the next candidate is S3 again.
      if (held.contains(card.id)) {
        std::uint64_t counter = 1;
        card.id = evidence::next_unused_source_marker_id(held, counter);
      }
      sources.push(std::move(card));
    }
    if (!sources.cards.empty()) return sources;
  }
  ReferenceSources sources;
  std::set<std::string> used;
  std::uint64_t counter = 1;
  for (const auto& card : given) {
    // Intermediate details and metric cards are left out before an id is chosen, so they use up
    // none.
    if (evidence::is_intermediate_source_detail(card.source_id, card.locator, card.claim) ||
        evidence::is_metric_source_card(card))
      continue;
    evidence::EvidenceCard copy = card;
    auto id = evidence::normalize_source_marker_id(card.id);
    // The first card with a usable id keeps it in normalized form. A later card with the same id,
    // or one whose id cannot be normalized, gets an unused one.
    if (id && !used.contains(*id)) {
      used.insert(*id);
      copy.id = *id;
    } else {
      copy.id = evidence::next_unused_source_marker_id(used, counter);
    }
    sources.push(std::move(copy));
  }
  return sources;
}

}  // namespace ostrel::test
