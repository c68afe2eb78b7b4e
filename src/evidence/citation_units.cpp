/*
 * Turns the evidence cards of one tool result into numbered citation units that point back to the
 * stored artifact. extract_citation_units_from_tool_result builds the cards and converts them in
 * order, one unit per card; citation_unit_from_card fills each unit and asks
 * citation_unit_kind_for for its kind.
 */
#include "evidence/citation_units.hpp"

#include <fmt/format.h>

#include "evidence/card_predicates.hpp"
#include "evidence/tool_result_cards.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

// An exact evidence kind decides first; other kinds, "fetch_record" among them, fall through to
// the source type. A "fetch_record" card of type "Web" thus becomes web_result, and one of type
// "patent" fetch_record.
tools::CitationUnitKind citation_unit_kind_for(const EvidenceCard& card) {
  using tools::CitationUnitKind;
  if (card.evidence_kind) {
    const std::string& kind = *card.evidence_kind;
    if (kind == "search_record") return CitationUnitKind::search_record;
    if (kind == "fetch_excerpt") return CitationUnitKind::fetch_excerpt;
    if (kind == "files_snippet") return CitationUnitKind::files_snippet;
    if (kind == "web_result" || kind == "web_aggregate_summary") return CitationUnitKind::web_result;
  }
  return infra::ascii_lowercase(card.source_type) == "web" ? CitationUnitKind::web_result
                                                           : CitationUnitKind::fetch_record;
}

tools::ArtifactCitationUnit citation_unit_from_card(const runtime::SessionState& session,
                                                    std::string_view artifact_ref, std::size_t position,
                                                    const EvidenceCard& card) {
  // The read target and the default locator use the trimmed reference, while the unit's own
  // artifact_ref keeps the text as passed.
  const std::string reference(infra::trim_whitespace(artifact_ref));
  // Numbering starts at one and is padded to four digits: position 0 gives "cu_0001", position
  // 9999 "cu_10000". Intermediate cards also become units, but with citation_ready false, so users
  // of the list must look at that flag.
  return tools::ArtifactCitationUnit{
      .artifact_ref = std::string(artifact_ref),
      .unit_id = fmt::format("cu_{:04}", position + 1),
      .unit_kind = citation_unit_kind_for(card),
      .source_type = card.source_type,
      .source_id = card.source_id,
      .source_title = card.source_title,
      .canonical_url_or_path = card.url_or_path,
      .locator = card.locator,
      .claim_preview = card.claim,
      .confidence = card.confidence,
      .citation_ready = !is_intermediate_source_detail(card.source_id, card.locator, card.claim),
      .read_target = {.artifact_ref = reference, .source = tools::ToolResultRawSource::wire_result},
      .patent_id = card.patent_id,
      .patent_number = card.patent_number,
      .canonical_url = card.canonical_url,
      .evidence_kind = card.evidence_kind,
      .artifact_source = card.artifact_source.value_or("wire_result"),
      .artifact_locator = card.artifact_locator.value_or(
          fmt::format("session://{}/tool_results/{}", infra::trim_whitespace(session.id), reference)),
  };
}

std::vector<tools::ArtifactCitationUnit> extract_citation_units_from_tool_result(
    const runtime::SessionState& session, const llm::ToolUseRequest& call, const infra::Json& result,
    const tools::PersistedToolResultArtifact& artifact) {
  const auto cards = build_evidence_cards_from_tool_result(session, call, result, artifact.artifact_ref);
  std::vector<tools::ArtifactCitationUnit> units;
  units.reserve(cards.size());
  // The index becomes the unit id, so ids follow card order and start again for each artifact;
  // they identify a unit only together with its artifact_ref.
  for (std::size_t i = 0; i < cards.size(); ++i)
    units.push_back(citation_unit_from_card(session, artifact.artifact_ref, i, cards[i]));
  return units;
}

}  // namespace ostrel::evidence
