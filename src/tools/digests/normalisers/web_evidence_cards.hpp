#pragma once
// Evidence cards from a normalised web search: one card per usable reference
// of a hit, or one card for a hit without references. The cards come back
// unnumbered (empty id) for the evidence builder to number.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/digests/normalisers/web_search_result.hpp"

namespace ostrel::tools {

// The fields of a web evidence card; patent, citation-support, citation-unit
// and artifact fields stay with the evidence module.
struct EvidenceCard {
  std::string id;
  std::string claim;
  std::string source_type;
  std::string source_id;  // "<source type>:<first 12 hex digits of the digest>"
  std::string source_title;
  std::string url_or_path;
  std::optional<std::string> canonical_url;
  std::string locator;
  std::string snippet_hash;  // "sha256:<64 hex digits>"
  std::string retrieved_at;
  float confidence = 0;
  std::optional<std::string> evidence_kind;
};

// Digest text: "<evidence kind>|<trimmed url>|<trimmed claim>".
EvidenceCard build_web_evidence_card(std::string_view source_type, std::string_view title, std::string_view url,
                                     std::string_view locator, float confidence, std::string_view claim,
                                     std::string_view retrieved_at, std::string_view evidence_kind);

// Cards in row order, one row's cards in reference order. `retrieved_at` is
// the retrieval time in RFC 3339 form.
std::vector<EvidenceCard> into_evidence_cards(NormalizedWebSearchLikeResult result, std::string_view retrieved_at);

}  // namespace ostrel::tools
