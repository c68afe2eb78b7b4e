/*
 * Builds the detail record from an evidence card and fills blank text fields from a second value.
 * The lookups use the first to render a card and the second to merge that result into a detail
 * they already hold.
 */
#include "evidence/source_reference_detail.hpp"

#include <utility>

#include "evidence/card_predicates.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

// The intermediate flag is worked out here rather than copied from the card. Related markers stay
// empty, because enrich_source_reference_detail adds them just to details read from an index file.
SourceReferenceDetail render_source_detail_from_card(const EvidenceCard& card, std::optional<std::string> request_id,
                                                     std::optional<std::uint32_t> step) {
  return SourceReferenceDetail{
      .id = card.id,
      .citation_unit_id = card.citation_unit_id,
      .claim = card.claim,
      .source_type = card.source_type,
      .source_id = card.source_id,
      .source_title = card.source_title,
      .url_or_path = card.url_or_path,
      .locator = card.locator,
      .retrieved_at = card.retrieved_at,
      .confidence = card.confidence,
      .patent_id = card.patent_id,
      .patent_number = card.patent_number,
      .canonical_url = card.canonical_url,
      .evidence_kind = card.evidence_kind,
      .artifact_ref = card.artifact_ref,
      .artifact_source = card.artifact_source,
      .artifact_locator = card.artifact_locator,
      .is_intermediate = is_intermediate_source_detail(card.source_id, card.locator, card.claim),
      .related_source_ids = {},
      .request_id = std::move(request_id),
      .step = step,
  };
}

void fill_string_if_empty(std::string& target, const std::string& source) {
  if (infra::is_all_whitespace(target) && !infra::is_all_whitespace(source)) target = source;
}

}  // namespace ostrel::evidence
