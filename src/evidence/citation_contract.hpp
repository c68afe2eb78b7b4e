#pragma once
// The citation contract a final answer is held to before it is shown: markers
// that name no visible source of the request are removed, the model's own
// appendix sections are taken out and its source labels rewritten into the
// request's markers, warnings are raised when a substantive answer cites
// badly, and the system's own sources block is appended after a rule line,
// with a notice line and a notice card when there are warnings. A short
// answer the marker filter left whole passes as it is. Total: text it cannot
// read stays as written. Pure apart from the clock that dates the notice card.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/turn_analysis/turn_runtime_signals.hpp"
#include "evidence/evidence_card.hpp"
#include "infra/text/regex.hpp"

namespace ostrel::evidence {

struct CitationWarning {
  std::string kind;     // lower snake case, such as "missing_source_markers"
  std::string message;  // for the user, in the reply language

  bool operator==(const CitationWarning&) const = default;
};

struct CitationContractResult {
  std::string text;
  // The cards the appended block lists, in block order, `id` the marker of
  // their line; then the notice card. Empty when no block was appended.
  std::vector<EvidenceCard> source_cards;
  std::vector<CitationWarning> warnings;
};

// `cards` are the request's source cards (each `id` its marker);
// `output_path_count` counts the turn's distinct output paths;
// `evidence_mode` is the session policy's ("strict" tightens the contract).
CitationContractResult enforce_citation_contract_with_provenance_and_verification_risk(
    std::string_view text, const std::vector<std::string>& tool_summary_lines, std::size_t output_path_count,
    const std::vector<EvidenceCard>& cards, std::string_view evidence_mode,
    context_packs::SignalLevel verification_risk, bool mixed_evidence, std::string_view reply_language);

// A sources, verification, search-traceability or data-source heading line
// (without its line break): claims under it need no marker.
bool is_non_claim_marker_section_heading(std::string_view line);

// An ordered list item of up to nine digits, '.' or ')' and white space.
const infra::Regex& MARKDOWN_ORDERED_LIST_ITEM_RE();

}  // namespace ostrel::evidence
