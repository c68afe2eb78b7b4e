/*
 * Projects citation units into evidence cards and keeps a session view's display cards current as
 * tool results arrive. A full projection and an append go through the same acceptance step, which
 * holds one card per source and lets later units replace earlier ones in place. The map from
 * source id to card position must be kept together with its card list, since it stores indexes
 * into it.
 */
#include "evidence/evidence_session_view.hpp"

#include "evidence/anchor_selection.hpp"
#include "evidence/identity_keys.hpp"
#include "infra/clock.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "telemetry/event.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::string_view files_snippet_kind = "files_snippet";

}  // namespace

// The hash is built from the unit's references, not its claim, so units differing only in claim
// text hash alike. The card's own id stays empty until a caller numbers it.
EvidenceCard project_evidence_card_from_citation_unit(const tools::ArtifactCitationUnit& unit,
                                                      const std::string& retrieved_at) {
  return EvidenceCard{
      .citation_unit_id = unit.unit_id,
      .claim = unit.claim_preview,
      .source_type = unit.source_type,
      .source_id = unit.source_id,
      .source_title = unit.source_title,
      .url_or_path = unit.canonical_url_or_path,
      .locator = unit.locator,
      .snippet_hash = "sha256:" + stable_sha256_hex(unit.artifact_ref + "|" + unit.unit_id + "|" + unit.source_id +
                                                    "|" + unit.locator),
      .retrieved_at = retrieved_at,
      .confidence = unit.confidence,
      .patent_id = unit.patent_id,
      .patent_number = unit.patent_number,
      .canonical_url = unit.canonical_url,
      .evidence_kind = unit.evidence_kind,
      .artifact_ref = unit.artifact_ref,
      .artifact_source = unit.artifact_source,
      .artifact_locator = unit.artifact_locator,
  };
}

std::string evidence_retrieved_at_now() { return telemetry::rfc3339_utc(infra::now()); }

EvidenceCard project_evidence_card_from_citation_unit(const tools::ArtifactCitationUnit& unit) {
  return project_evidence_card_from_citation_unit(unit, evidence_retrieved_at_now());
}

namespace {

bool is_displayable(const tools::ArtifactCitationUnit& unit) {
  return unit.citation_ready && !infra::is_all_whitespace(unit.canonical_url_or_path) &&
         !infra::is_all_whitespace(unit.source_id) && !infra::is_all_whitespace(unit.claim_preview);
}

// Takes the card of one unit into the display cards, looking its source up
// by the lower-cased source id.
void accept_display_card(std::vector<EvidenceCard>& cards, std::unordered_map<std::string, std::size_t>& card_of_source,
                         const tools::ArtifactCitationUnit& unit, const EvidenceCard& projected) {
  if (!is_displayable(unit)) return;
  // The index is stored before the card exists; it is right because a new source always reaches
  // the push_back below. An early return for an added source would leave the map pointing past the
  // list.
  auto [found, added] = card_of_source.try_emplace(infra::ascii_lowercase(unit.source_id), cards.size());
  if (!added) {
    EvidenceCard& held = cards[found->second];
    // Protects a files snippet from being replaced by another kind of evidence. A unit without an
    // evidence kind counts as another kind.
    if (held.evidence_kind == files_snippet_kind && unit.evidence_kind != files_snippet_kind) return;
  }
  EvidenceCard card = projected;
  // Changes the display copy only; the projected card that the caller passes on keeps its blank
  // title.
  if (infra::is_all_whitespace(card.source_title)) card.source_title = "Untitled source";
  if (added) {
    card.id = "S" + std::to_string(cards.size() + 1);
    cards.push_back(std::move(card));
  } else {
    // Takes over the held card's id before overwriting it, so numbering and order stay stable:
    // units of sources "A", "b", "a" give S1 and S2, with S1 now showing the third unit.
    card.id = std::move(cards[found->second].id);
    cards[found->second] = std::move(card);
  }
}

}  // namespace

std::vector<EvidenceCard> project_display_cards_from_citation_units(
    const std::vector<tools::ArtifactCitationUnit>& units) {
  // Read once, so all cards of one projection carry the same time.
  const std::string retrieved_at = evidence_retrieved_at_now();
  std::vector<EvidenceCard> cards;
  std::unordered_map<std::string, std::size_t> card_of_source;
  for (const auto& unit : units)
    if (unit.citation_ready)
      accept_display_card(cards, card_of_source, unit, project_evidence_card_from_citation_unit(unit, retrieved_at));
  return cards;
}

void append_artifact_units_to_evidence_view(EvidenceSessionView& view, std::string_view request_id,
                                            std::uint32_t step, std::vector<tools::ArtifactCitationUnit> citation_units,
                                            std::vector<tools::ArtifactMetricUnit> metric_units) {
  const std::string retrieved_at = evidence_retrieved_at_now();
  for (auto& unit : citation_units) {
    // Built while the unit is still whole, as it is moved into the view at the end of the pass. If
    // a key comes again, the later step and request overwrite the earlier ones.
    std::string key = citation_unit_identity_key(unit.unit_id, unit.artifact_ref);
    view.unit_steps[key] = step;
    view.unit_requests[std::move(key)] = std::string(request_id);
    if (unit.citation_ready) {
      EvidenceCard card = project_evidence_card_from_citation_unit(unit, retrieved_at);
      // Must come before the card is moved into unit_sources. That list also gets citation-ready
      // units that the display rejects, for instance for a blank address.
      accept_display_card(view.display_cards, view.display_card_of_source, unit, card);
      view.unit_sources.push_unit_card(std::move(card));
    }
    view.citation_units.push_back(std::move(unit));
  }
  for (auto& unit : metric_units) view.metric_units.push_back(std::move(unit));
  // Restamps older display cards as well, even when the call brought no units; the cards in
  // unit_sources are not touched.
  for (EvidenceCard& card : view.display_cards) card.retrieved_at = retrieved_at;
}

}  // namespace ostrel::evidence
