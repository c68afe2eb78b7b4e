/*
 * Reads evidence cards from JSON without failing on bad members, and picks a balanced selection of
 * them for citing. Reading reuses the card's own field description with a forgiving reader, so a
 * field added there is picked up here too. Selection groups the cards by source and deals them out
 * in rounds.
 */
#include "evidence/evidence_cards.hpp"

#include <algorithm>

#include "evidence/card_predicates.hpp"

namespace ostrel::evidence {

namespace {

// Reads each declared member on its own and keeps the ones that read.
class LenientCardReader {
 public:
  explicit LenientCardReader(const infra::OrderedJson& source) : source_(source) {}

  // The four names exist because a record's describe function calls the reader by them; all lead
  // to the same lenient step, so the differences between them vanish here.
  template <class T, class C = infra::ValueCodec>
  void required(infra::Key key, T& out, const C& codec = {}) { take(key, out, codec); }
  template <class T, class C = infra::ValueCodec>
  void defaulted(infra::Key key, T& out, const C& codec = {}) { take(key, out, codec); }
  template <class T, class C = infra::ValueCodec>
  void optional(infra::Key key, T& out, const C& codec = {}) { take(key, out, codec); }
  template <class T, class C = infra::ValueCodec>
  void nullable(infra::Key key, T& out, const C& codec = {}) { take(key, out, codec); }

 private:
  template <class T, class C>
  void take(infra::Key key, T& out, const C& codec) {
    auto found = source_.find(key.name);
    if (found == source_.end() || found->is_null()) return;
    // Reads into a fresh value and moves it over only on success (the codec's result is truthy on
    // failure), so a half-read member cannot reach the card.
    T read{};
    if (!codec.read(*found, read)) out = std::move(read);
  }

  const infra::OrderedJson& source_;
};

}  // namespace

EvidenceCard evidence_card_from_json(const infra::Json& value) {
  EvidenceCard card;
  if (!value.is_object()) return card;
  // Kept as a named local because the reader holds a reference to it.
  const infra::OrderedJson source(value);
  LenientCardReader reader(source);
  EvidenceCard::describe(reader, card);
  return card;
}

std::vector<EvidenceCard> evidence_cards_from_json(const std::vector<infra::Json>& values) {
  std::vector<EvidenceCard> cards;
  cards.reserve(values.size());
  // A value that is no object still gives an empty card, so card i belongs to value i.
  for (const infra::Json& value : values) cards.push_back(evidence_card_from_json(value));
  return cards;
}

std::vector<EvidenceCard> build_request_scoped_source_cards(const std::vector<EvidenceCard>& cards,
                                                            const EvidenceSessionView&) {
  return cards;
}

std::vector<EvidenceCard> build_balanced_citation_anchor_cards(const std::vector<EvidenceCard>& cards,
                                                               std::size_t limit) {
  // Two parallel lists: by_source[i] holds the cards of sources[i]. Source ids are compared
  // exactly, case included.
  std::vector<std::string> sources;
  std::vector<std::vector<const EvidenceCard*>> by_source;
  for (const EvidenceCard& card : cards) {
    if (is_metric_source_card(card)) continue;
    auto found = std::ranges::find(sources, card.source_id);
    if (found == sources.end()) {
      sources.push_back(card.source_id);
      by_source.emplace_back();
      // Found again after push_back, which may have moved the list's storage.
      found = sources.end() - 1;
    }
    by_source[static_cast<std::size_t>(found - sources.begin())].push_back(&card);
  }
  std::vector<EvidenceCard> chosen;
  // With three cards of source A, one of B and a limit of 3, round 0 takes A1 and B1 and round 1
  // takes A2. A limit of 0 gives an empty list.
  for (std::size_t round = 0; chosen.size() < limit; ++round) {
    bool any = false;
    for (const auto& group : by_source) {
      if (round >= group.size()) continue;
      any = true;
      if (chosen.size() == limit) break;
      chosen.push_back(*group[round]);
    }
    // No group reached this round, so all cards are used up; without this exit a limit above the
    // card count would loop forever.
    if (!any) break;
  }
  return chosen;
}

}  // namespace ostrel::evidence
