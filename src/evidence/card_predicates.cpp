/*
 * Classifies evidence cards and extracts patent numbers and web addresses from them. The tests
 * compare lower-cased text fields with fixed word lists, while the accessors try a card's fields
 * in order of preference and return the first that yields a value. Both accessors lean on the
 * normalisers of identity_keys, so a field that is present but does not normalise gives way to the
 * next one.
 */
#include "evidence/card_predicates.hpp"

#include "evidence/identity_keys.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

std::string trimmed_lower(std::string_view text) { return infra::ascii_lowercase(infra::trim_whitespace(text)); }

// Only the first token is tried: when it does not normalise, later tokens in the same text are not
// looked at.
std::optional<std::string> patent_token_in(std::string_view text) {
  auto match = FALLBACK_PATENT_TOKEN_RE().find(text);
  if (!match) return std::nullopt;
  return normalize_patent_number(match->group(1));
}

std::optional<std::string> http_address(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.size() <= 3 || !trimmed.starts_with("http")) return std::nullopt;
  return normalize_ostrel_patent_url(text);
}

}  // namespace

bool is_intermediate_source_detail(std::string_view source_id, std::string_view locator, std::string_view claim) {
  const std::string id = trimmed_lower(source_id);
  if (id.starts_with("artifact:") || id.starts_with("metric:")) return true;
  if (infra::is_one_of(trimmed_lower(locator), {"full_output", "search_summary", "search_overlap"})) return true;
  const std::string lowered_claim = trimmed_lower(claim);
  // The claim is already lower-cased, so a label added here must be written in lower case or it
  // can never match. ASCII lowering leaves the Chinese and Japanese labels untouched.
  for (std::string_view label : {"search summary:", "检索汇总:", "検索サマリー:", "full tool output artifact for"})
    if (lowered_claim.starts_with(label)) return true;
  return false;
}

bool is_metric_source_card(const EvidenceCard& card) {
  if (card.evidence_kind && infra::is_one_of(*card.evidence_kind, {"search_summary", "search_overlap"})) return true;
  return infra::is_one_of(trimmed_lower(card.source_type), {"search_summary", "search_overlap"});
}

bool is_patent_metadata_card(const EvidenceCard& card) {
  if (!card.evidence_kind || !infra::equals_ignore_ascii_case(card.source_type, "patent")) return false;
  const std::string kind = infra::ascii_lowercase(*card.evidence_kind);
  return infra::is_one_of(kind, {"fetch_record", "fetch_excerpt", "search_record"});
}

EvidenceLane evidence_lane_from_card(const EvidenceCard& card) {
  const std::string type = trimmed_lower(card.source_type);
  if (infra::is_one_of(type, {"web", "news"})) return EvidenceLane::PublicWeb;
  if (infra::is_one_of(type, {"paper", "patent"})) return EvidenceLane::PatentPaper;
  if (type == "internal_doc") return EvidenceLane::LocalInternal;
  if (card.url_or_path.starts_with("http://") || card.url_or_path.starts_with("https://")) return EvidenceLane::PublicWeb;
  if (infra::is_all_whitespace(card.url_or_path)) return EvidenceLane::Other;
  return EvidenceLane::LocalInternal;
}

std::optional<std::string> patent_number_from_card(const EvidenceCard& card) {
  if (card.patent_number)
    if (auto number = normalize_patent_number(*card.patent_number)) return number;
  if (auto number = patent_token_in(card.source_title)) return number;
  return patent_token_in(card.url_or_path);
}

std::optional<std::string> canonical_http_url_from_card(const EvidenceCard& card) {
  if (card.canonical_url)
    if (auto address = http_address(*card.canonical_url)) return address;
  return http_address(card.url_or_path);
}

const infra::Regex& FALLBACK_PATENT_TOKEN_RE() {
  // "US10123456B2" matches as US, 10123456 and B2. "EP1234A1" does not, having only four digits in
  // a row, nor does "US12345ABCDE", whose five trailing letters leave no word boundary after the
  // fourth.
  static const infra::Regex pattern = infra::Regex::fixed(R"(\b([A-Z]{2}\d{5,}[A-Z0-9]{0,4})\b)");
  return pattern;
}

}  // namespace ostrel::evidence
