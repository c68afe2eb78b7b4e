/*
 * Turns the source list a model wrote at the end of its answer into evidence cards. Each source
 * line is tied, where possible, to a card the request already holds, first by comparing contents
 * and then by marker; failing both, a card is built from the line's own text. Search summaries and
 * tool provenance are refused when a card is built, and intermediate or metric cards are kept out
 * of the matching. The result is sorted by marker number and holds each id once.
 */
#include "evidence/model_appendix_source_cards.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <string>

#include "evidence/card_predicates.hpp"
#include "evidence/evidence_session_view.hpp"
#include "evidence/identity_keys.hpp"
#include "evidence/patent_source_identity.hpp"
#include "evidence/request_scoped_source_cards.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// Two missing values do not count as a match, which a direct comparison of the optionals would
// report.
bool holds(const std::optional<std::string>& key, const std::optional<std::string>& value) {
  return key && value && *key == *value;
}

bool is_candidate_card(const EvidenceCard& card) {
  return !is_intermediate_source_detail(card.source_id, card.locator, card.claim) && !is_metric_source_card(card);
}

// Ignores the card's marker id, so the same source listed under two markers does not look like two
// rival matches.
bool same_source(const EvidenceCard& a, const EvidenceCard& b) {
  return a.citation_unit_id == b.citation_unit_id && infra::equals_ignore_ascii_case(a.source_id, b.source_id) &&
         a.locator == b.locator && a.artifact_ref == b.artifact_ref;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && infra::equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool is_search_summary_entry(std::string_view entry) {
  const std::string_view text = infra::trim_whitespace(entry);
  if (text.starts_with("检索汇总:") || text.starts_with("検索サマリー:") ||
      starts_with_ignore_ascii_case(text, "search summary:"))
    return true;
  // Without a known label, an artifact reference and a count name must occur together; an entry
  // that merely mentions an artifact is still a source.
  const std::string lowered = infra::ascii_lowercase(entry);
  return lowered.find("artifact:") != std::string::npos &&
         (lowered.find("matched_total") != std::string::npos || lowered.find("returned_count") != std::string::npos ||
          lowered.find("total_available") != std::string::npos);
}

std::string line_retrieved_at(std::string_view entry) {
  // The last occurrence counts and its value runs to the end of the entry, less closing full
  // stops. A missing or blank value falls back to the current time.
  if (const std::size_t at = entry.rfind("retrieved_at:"); at != std::string_view::npos) {
    std::string_view value = infra::trim_whitespace(entry.substr(at + std::string_view("retrieved_at:").size()));
    if (!value.empty()) {
      while (!value.empty() && value.back() == '.') value.remove_suffix(1);
      return std::string(infra::trim_whitespace(value));
    }
  }
  return evidence_retrieved_at_now();
}

// The number of a marker id; ids that are no marker sort last.
std::uint64_t marker_number(const std::string& id) {
  const auto marker = normalize_source_marker_id(id);
  if (!marker) return std::numeric_limits<std::uint64_t>::max();
  std::uint32_t number = 0;
  // The first byte of the marker is skipped and the rest read as a number, so 10 sorts after 9,
  // which a text comparison would reverse. A number too large for 32 bits leaves 0.
  std::from_chars(marker->data() + 1, marker->data() + marker->size(), number);
  return number;
}

std::vector<EvidenceCard> in_marker_order(std::vector<EvidenceCard> cards) {
  std::ranges::stable_sort(cards, {}, [](const EvidenceCard& card) { return marker_number(card.id); });
  return cards;
}

// The best-scoring candidate when one source scores highest.
std::optional<EvidenceCard> matching_request_card(const ParsedModelSourceEntry& entry,
                                                  const std::vector<EvidenceCard>& request_cards) {
  const EvidenceCard* best = nullptr;
  std::uint8_t best_score = 0;
  bool ambiguous = false;
  for (const EvidenceCard& card : request_cards) {
    if (!is_candidate_card(card)) continue;
    const std::uint8_t score = score_model_source_entry_against_card(entry, card);
    if (score == 0) continue;
    if (score > best_score) {
      best = &card;
      best_score = score;
      // A strictly better score settles earlier ties: scores 80, 80, 90 give the third card,
      // whereas 90, 90 from two different sources give none.
      ambiguous = false;
    } else if (score == best_score && !same_source(card, *best)) {
      ambiguous = true;
    }
  }
  if (best == nullptr || ambiguous) return std::nullopt;
  return *best;
}

}  // namespace

std::uint8_t score_model_source_entry_against_card(const ParsedModelSourceEntry& entry, const EvidenceCard& card) {
  const bool same_type = entry.source_type && infra::equals_ignore_ascii_case(*entry.source_type, card.source_type);
  const bool locator_holds = holds(entry.locator_key, normalize_comparable_text(card.locator));
  // Equal addresses outrank every other criterion, so the rest is not examined; an equal locator
  // then only separates several cards for the same page.
  if (entry.url_key)
    if (auto url = canonical_http_url_from_card(card); url && normalize_url_key(*url) == *entry.url_key)
      return locator_holds ? 110 : 100;
  std::uint8_t score = 0;
  const auto consider = [&](bool criterion, std::uint8_t same, std::uint8_t other) {
    // The strongest criterion counts and nothing is added up: equal title and locator under the
    // same source type score 88, not 168.
    if (criterion) score = std::max(score, same_type ? same : other);
  };
  // A patent number scores 90 whatever the source type says. For the others a differing or absent
  // type costs ten points, so a title with the same type (80) beats a source id with another (75).
  consider(holds(entry.patent_number, patent_number_from_card(card)), 90, 90);
  consider(locator_holds, 88, 78);
  consider(holds(entry.source_id_key, normalize_comparable_text(card.source_id)), 85, 75);
  consider(holds(entry.title_key, normalize_comparable_text(card.source_title)), 80, 70);
  return score;
}

std::optional<EvidenceCard> build_request_scoped_source_card_from_line(std::string_view line) {
  auto parts = extract_model_source_line_parts(line);
  if (!parts) return std::nullopt;
  const std::string& entry = parts->second;
  if (is_search_summary_entry(entry) || model_source_raw_is_tool_provenance(entry)) return std::nullopt;
  auto id = normalize_source_marker_id(parts->first);
  if (!id) return std::nullopt;
  const auto parsed = parse_model_source_entry(line);
  if (!parsed) return std::nullopt;

  const auto typed = parse_source_entry_source_type(entry);
  std::string id_part;
  // Only the part before the first comma is kept, or the whole text when there is none; it serves
  // as a title of last resort below.
  if (typed) id_part = std::string(infra::trim_whitespace(std::string_view(typed->second).substr(0, typed->second.find(','))));

  // No request card stands behind this one, so claim and snippet hash both come from the model's
  // entry, confidence is 0, and evidence_kind records the origin.
  EvidenceCard card{.id = std::move(*id),
                    .claim = entry,
                    .source_type = parsed->source_type.value_or("source"),
                    .url_or_path = parsed->url_key.value_or(""),
                    .locator = extract_locator_from_model_source_raw(entry),
                    .snippet_hash = "sha256:" + stable_sha256_hex(entry),
                    .retrieved_at = line_retrieved_at(entry),
                    .confidence = 0.0F,
                    .patent_number = parsed->patent_number,
                    .canonical_url = parsed->url_key,
                    .evidence_kind = "model_sources_appendix"};
  if (parsed->patent_number) card.source_id = "pn:" + *parsed->patent_number;
  else if (parsed->url_key) card.source_id = "url:" + *parsed->url_key;
  else card.source_id = "model:" + normalize_comparable_text(entry).value_or(infra::ascii_uppercase(entry));

  std::string_view title;
  if (auto span = model_source_title_span(entry)) title = infra::trim_whitespace(*span);
  if (!title.empty()) card.source_title = std::string(title);
  else if (parsed->patent_number) card.source_title = *parsed->patent_number;
  else if (!id_part.empty()) card.source_title = id_part;
  else card.source_title = "Source detail";
  return card;
}

std::vector<EvidenceCard> build_request_scoped_source_cards_from_model_appendix(
    std::string_view answer, const std::vector<EvidenceCard>& request_cards) {
  RequestScopedSourceCards accepted;
  std::set<std::string> seen_markers;
  std::set<std::string> seen_ids;
  for (const std::string& line : strip_model_authored_appendix_sections(answer).source_lines) {
    auto parts = extract_model_source_line_parts(line);
    if (!parts) continue;
    auto alias = normalize_source_marker_id(parts->first);
    // The marker is taken at its first line even if that line yields no card; a later line with
    // the same marker is then ignored.
    if (!alias || !seen_markers.insert(*alias).second) continue;

    std::optional<EvidenceCard> card;
    // An ambiguous match gives no card here, which lets the marker comparison below decide among
    // the request's cards.
    if (auto parsed = parse_model_source_entry(line)) card = matching_request_card(*parsed, request_cards);
    if (!card)
      for (const EvidenceCard& request_card : request_cards)
        if (is_candidate_card(request_card) && normalize_source_marker_id(request_card.id) == alias) {
          card = request_card;
          break;
        }
    if (!card) card = build_request_scoped_source_card_from_line(line);
    // Request cards were filtered before matching, but a card just built from the line was not, so
    // the test is repeated for it.
    if (!card || !is_candidate_card(*card)) continue;

    if (!PatentSourceIdentity::identities_from_card(*card).empty())
      card->id = normalize_source_marker_id(card->id).value_or(*alias);
    else
      card->id = *alias;
    if (infra::is_all_whitespace(card->claim)) card->claim = parts->second;
    // Because patent cards keep their marker, two lines can lead to the same id although their own
    // markers differ; the first one wins.
    if (!seen_ids.insert(card->id).second) continue;
    accepted.push(std::move(*card));
  }
  return in_marker_order(std::move(accepted.cards));
}

std::vector<EvidenceCard> build_request_scoped_source_cards_from_text(std::string_view answer) {
  std::vector<EvidenceCard> cards;
  std::set<std::string> seen_ids;
  // Works without request cards. An id is taken only once a card has been built, so an unusable
  // line does not block a later one with the same marker.
  for (const std::string& line : strip_model_authored_appendix_sections(answer).source_lines)
    if (auto card = build_request_scoped_source_card_from_line(line); card && seen_ids.insert(card->id).second)
      cards.push_back(std::move(*card));
  return in_marker_order(std::move(cards));
}

}  // namespace ostrel::evidence
