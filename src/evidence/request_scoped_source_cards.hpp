#pragma once
// The request's sources as one numbered list: every card carries its source
// marker id in `id`, and cards that describe the same patent are merged into
// one card that keeps the first card's marker. Built afresh by each caller
// (the step messages, the final answer, the source detail) and never stored.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "evidence/patent_source_identity.hpp"

namespace ostrel::evidence {

struct EvidenceSessionView;

struct RequestScopedSourceCards {
  std::vector<EvidenceCard> cards;
  // Each patent identity that exactly one card carries, with that card's position.
  std::unordered_map<PatentSourceIdentity, std::size_t, PatentSourceIdentity::Hash> patent_index;

  // Appends the card (its id already set), or merges it with the held cards
  // that share one of its patent identities: the merged card takes the
  // lowest position and its id, the content of the card ranked best (the
  // earlier on a tie) and the metadata of all; the other matched cards are
  // removed. Two cards with different patent ids never merge.
  void push(EvidenceCard card);
  // Recomputes both indexes from `cards`.
  void rebuild_patent_index();

  // Every patent identity of the held cards with the positions of the cards
  // carrying it, kept up to date by each push so that a push does not walk
  // all cards; `patent_index` is its entries of one position.
  std::unordered_map<PatentSourceIdentity, std::vector<std::size_t>, PatentSourceIdentity::Hash> patent_holders;
};

// The cards of a view's citation-ready units as they arrive: each numbered
// "S" and the count of held cards plus one, or the lowest free marker when a
// merge left that number taken (so no two sources share a marker), then pushed.
// The view keeps one, so a step's build copies it instead of redoing it.
struct UnitSourceCards {
  RequestScopedSourceCards sources;
  std::set<std::string> held_ids;

  void push_unit_card(EvidenceCard card);
};

// From the view's citation-ready units when it has any, stamped with the
// current time. Otherwise from the given cards without intermediate details
// and metric cards, each keeping its marker when no earlier card took it,
// the rest taking the lowest free ones.
RequestScopedSourceCards build_request_scoped_source_cards(const std::vector<EvidenceCard>& cards,
                                                           const EvidenceSessionView* view);

}  // namespace ostrel::evidence
