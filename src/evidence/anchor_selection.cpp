/*
 * Picks a limited list of source cards in which many cards from one origin cannot crowd out the
 * rest. Two keys drive it: the identity key drops repeats of a source, and the group key gathers
 * cards of one origin for round-robin picking. `build_balanced_citation_anchor_cards` filters the
 * cards and runs select-then-append up to three times. The passes share the `chosen` ids, so each
 * must be appended before the next selection is made. Cards are handled as pointers into the
 * caller's vector until the result copies them.
 */
#include "evidence/anchor_selection.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "evidence/card_predicates.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// The view points into the string held by `value`, which must outlive it.
std::optional<std::string_view> non_blank_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string_view> view_of_optional(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return std::string_view(*value);
}

// The broadest origin comes first: cards with the same artifact reference share a group even when
// their citation units differ. The prefixes keep equal texts from different fields in separate
// groups. By the time the unit is tried the reference is known to be blank, so that key holds the
// unit id alone.
std::string anchor_group_key(const EvidenceCard& card) {
  if (auto ref = non_blank_text(card.artifact_ref)) return "artifact_ref:" + std::string(*ref);
  if (auto locator = non_blank_text(card.artifact_locator)) return "artifact_locator:" + std::string(*locator);
  if (auto unit = non_blank_text(card.citation_unit_id))
    return "citation_unit:" + citation_unit_identity_key(*unit, view_of_optional(card.artifact_ref));
  return request_scoped_source_identity_key(card);
}

// A card whose id does not normalise never counts as chosen, matching
// `append_unique_anchor_cards`, which records no id for it.
bool chosen_already(const EvidenceCard& card, const ChosenAnchorIds& chosen) {
  const auto id = normalize_source_marker_id(card.id);
  return id && chosen.contains(*id);
}

}  // namespace

std::string citation_unit_identity_key(std::string_view unit_id, std::optional<std::string_view> artifact_ref) {
  const std::string_view id = infra::trim_whitespace(unit_id);
  if (artifact_ref)
    if (const std::string_view ref = infra::trim_whitespace(*artifact_ref); !ref.empty())
      return "artifact:" + std::string(ref) + "|unit:" + std::string(id);
  return std::string(id);
}

std::string request_scoped_source_identity_key(const EvidenceCard& card) {
  if (auto unit = non_blank_text(card.citation_unit_id))
    return "citation_unit:" + citation_unit_identity_key(*unit, view_of_optional(card.artifact_ref));
  if (auto id = normalize_source_marker_id(card.id)) return "marker:" + *id;
  return "card:" + card.source_type + "|" + card.source_id + "|" + card.locator;
}

std::vector<const EvidenceCard*> select_balanced_visible_cards(const std::vector<const EvidenceCard*>& cards,
                                                               const ChosenAnchorIds& chosen, std::size_t limit) {
  std::vector<const EvidenceCard*> selected;
  if (limit == 0) return selected;
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, std::size_t> group_of_key;
  std::vector<std::vector<const EvidenceCard*>> groups;
  for (const EvidenceCard* card : cards) {
    if (chosen_already(*card, chosen)) continue;
    // Repeats are dropped across all groups, and the first card with an identity key stands for
    // it.
    if (!seen.insert(request_scoped_source_identity_key(*card)).second) continue;
    auto [found, added] = group_of_key.try_emplace(anchor_group_key(*card), groups.size());
    if (added) {
      // The first round takes the first card of each group in turn, so once
      // there are `limit` groups no later card can be taken.
      if (groups.size() == limit) break;
      groups.emplace_back();
    }
    groups[found->second].push_back(card);
  }
  // Round n takes the card at index n of each group that has one. Groups {a1, a2, a3} and {b1}
  // with a limit of 3 give a1, b1, a2.
  for (std::size_t round = 0; selected.size() < limit; ++round) {
    bool took = false;
    for (const auto& group : groups) {
      if (round >= group.size()) continue;
      selected.push_back(group[round]);
      took = true;
      if (selected.size() == limit) break;
    }
    // A round that took nothing means every group is used up, which ends the loop when there are
    // fewer cards than `limit`.
    if (!took) break;
  }
  return selected;
}

void append_unique_anchor_cards(std::vector<const EvidenceCard*>& anchors, ChosenAnchorIds& chosen,
                                std::vector<const EvidenceCard*> selection) {
  for (const EvidenceCard* card : selection) {
    // Selection compares identity keys, so two cards of different citation units can still share a
    // marker id; the second is dropped here and the list may grow by less than the selection.
    if (auto id = normalize_source_marker_id(card->id); id && !chosen.insert(std::move(*id)).second) continue;
    anchors.push_back(card);
  }
}

std::vector<EvidenceCard> build_balanced_citation_anchor_cards(const std::vector<EvidenceCard>& cards,
                                                               std::size_t limit) {
  std::vector<const EvidenceCard*> visible;
  std::vector<const EvidenceCard*> aggregates;
  std::vector<const EvidenceCard*> others;
  for (const EvidenceCard& card : cards) {
    if (is_intermediate_source_detail(card.source_id, card.locator, card.claim) || is_metric_source_card(card)) continue;
    visible.push_back(&card);
    (card.evidence_kind == "web_aggregate_summary" ? aggregates : others).push_back(&card);
  }
  // Ruling out a zero limit here also keeps `limit - 1` below from wrapping around.
  if (limit == 0 || visible.empty()) return {};

  std::vector<const EvidenceCard*> anchors;
  ChosenAnchorIds chosen;
  // With other cards waiting, a limit of 10 allows 4 summaries, 3 allows 2, and 1 allows none.
  // Without them, summaries may use the whole limit.
  const std::size_t aggregate_limit = others.empty() ? limit : std::min<std::size_t>(limit - 1, 4);
  append_unique_anchor_cards(anchors, chosen, select_balanced_visible_cards(aggregates, chosen, aggregate_limit));
  const auto room = [&] { return anchors.size() < limit ? limit - anchors.size() : 0; };
  append_unique_anchor_cards(anchors, chosen, select_balanced_visible_cards(others, chosen, room()));
  // Fills places left when the other cards run out. With a limit of 10, 8 summaries and 2 others,
  // all with distinct marker ids and identity keys, the first passes give 4 and 2, and this one
  // adds the remaining 4 summaries.
  if (anchors.size() < limit)
    append_unique_anchor_cards(anchors, chosen, select_balanced_visible_cards(visible, chosen, room()));

  std::vector<EvidenceCard> result;
  result.reserve(anchors.size());
  for (const EvidenceCard* card : anchors) result.push_back(*card);
  return result;
}

}  // namespace ostrel::evidence
