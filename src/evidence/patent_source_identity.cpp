/*
 * Derives comparable identities for patent cards and decides which of two cards' details to keep
 * when they describe the same patent. Ids, numbers, source ids and URLs are brought to one normal
 * form, so that different spellings meet in equal identities. citation_support_priority is the
 * common scale: it decides whether a card yields support at all, and the merge uses it to compare
 * two supports. The merge changes its target in place and ends by rebuilding the source id in the
 * form from_source_id can read.
 */
#include "evidence/patent_source_identity.hpp"

#include "evidence/identity_keys.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

using Identity = PatentSourceIdentity;

// The view borrows the string inside the optional, so it must not outlive it.
std::optional<std::string_view> optional_text_view(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return std::string_view(*value);
}

std::optional<Identity> number_identity(std::string_view number) {
  auto normalised = normalize_patent_number(number);
  if (!normalised) return std::nullopt;
  return Identity{Identity::Kind::PatentNumber, std::move(*normalised)};
}

// Compares window by window in place, so no lower-case copy of the text is made.
bool contains_ignore_ascii_case(std::string_view text, std::string_view lower_needle) {
  if (text.size() < lower_needle.size()) return false;
  for (std::size_t at = 0; at + lower_needle.size() <= text.size(); ++at)
    if (infra::equals_ignore_ascii_case(text.substr(at, lower_needle.size()), lower_needle)) return true;
  return false;
}

// Characters that tend to cling to an address quoted in prose. With them removed from both ends, a
// captured "abc)." becomes "abc".
bool is_url_edge_punctuation(char c) {
  return c == '"' || c == '\'' || c == ')' || c == ',' || c == '.' || c == ']';
}

}  // namespace

std::optional<Identity> PatentSourceIdentity::from_patent_id(std::string_view patent_id) {
  const std::string_view trimmed = infra::trim_whitespace(patent_id);
  if (trimmed.empty()) return std::nullopt;
  // Lower case makes ids that differ only in case one identity.
  return Identity{Kind::PatentId, infra::ascii_lowercase(trimmed)};
}

std::optional<Identity> PatentSourceIdentity::from_source_id(std::string_view source_id) {
  const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(source_id));
  if (infra::utf8_char_count(lowered) < 3) return std::nullopt;
  const std::string_view text = lowered;
  // The prefix is 7 characters long. "Patent: ABC" is lowered first, the remainder " abc" is
  // trimmed, and the id is "abc"; the prefix alone gives no identity.
  if (infra::utf8_char_count(text) >= 7 && text.starts_with("patent:")) {
    const std::string_view rest = infra::trim_whitespace(text.substr(7));
    if (rest.empty()) return std::nullopt;
    // A string of its own is needed, as the view points into the local lowered copy.
    return Identity{Kind::PatentId, std::string(rest)};
  }
  if (text.starts_with("pn:")) return number_identity(text.substr(3));
  return std::nullopt;
}

std::optional<Identity> PatentSourceIdentity::from_patent_url(std::string_view url) {
  const std::string_view trimmed = infra::trim_whitespace(url);
  // Most addresses carry no such parameter; this spares them the pattern
  // (whose letters have no case variants beyond ASCII).
  if (!contains_ignore_ascii_case(trimmed, "patentid=")) return std::nullopt;
  const auto match = OSTREL_PATENT_ID_QUERY_RE().find(trimmed);
  if (!match) return std::nullopt;
  std::string_view value = match->group(1);
  while (!value.empty() && is_url_edge_punctuation(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_url_edge_punctuation(value.back())) value.remove_suffix(1);
  value = infra::trim_whitespace(value);
  if (value.empty()) return std::nullopt;
  return Identity{Kind::PatentId, infra::ascii_lowercase(value)};
}

void PatentSourceIdentity::push_identity(std::vector<Identity>& identities, Seen& seen, std::optional<Identity> identity) {
  if (!identity || seen.contains(*identity)) return;
  // The copy into the set has to come before the move below, which empties the identity.
  seen.insert(*identity);
  identities.push_back(std::move(*identity));
}

// Goes from the card's explicit fields to its source id and URLs, and keeps the order of first
// sight. A patent id "ABC" and the source id "patent:abc" give one identity. An id and a number
// are different kinds, so one card can yield both. Cards of another source type give an empty
// list.
std::vector<Identity> PatentSourceIdentity::identities_from_card(const EvidenceCard& card) {
  std::vector<Identity> identities;
  if (!infra::equals_ignore_ascii_case(card.source_type, "patent")) return identities;
  Seen seen;
  if (card.patent_id) push_identity(identities, seen, from_patent_id(*card.patent_id));
  if (card.patent_number) push_identity(identities, seen, number_identity(*card.patent_number));
  push_identity(identities, seen, from_source_id(card.source_id));
  if (card.canonical_url) push_identity(identities, seen, from_patent_url(*card.canonical_url));
  push_identity(identities, seen, from_patent_url(card.url_or_path));
  return identities;
}

// The first test that holds decides, from 4 down to 0: a search record whose locator is "document"
// gets 4, not 1. Note the opposite direction of citation_support_priority, where the smaller value
// is the stronger one.
PatentSourcePreference PatentSourcePreference::from_card(const EvidenceCard& card) {
  const std::string kind = infra::ascii_lowercase(card.evidence_kind.value_or(""));
  const std::string locator = infra::ascii_lowercase(infra::trim_whitespace(card.locator));
  const std::string url = infra::ascii_lowercase(infra::trim_whitespace(card.url_or_path));
  if (locator == "document" || url.ends_with(".md")) return {4};
  if (kind == "fetch_excerpt" || locator == "description" || locator == "claims") return {3};
  if (kind == "fetch_record" || locator == "bibliography") return {2};
  if (kind == "search_record" || locator == "search_result") return {1};
  return {0};
}

// 0 beats 1, and no value means the evidence gives no support of its own. The kind is looked at
// before the locator, so an excerpt with the locator "search_result" is still 0. A "fetch_record"
// has no priority unless its locator is "search_result".
std::optional<int> citation_support_priority(std::optional<std::string_view> evidence_kind, std::string_view locator) {
  if (evidence_kind && infra::equals_ignore_ascii_case(*evidence_kind, "fetch_excerpt")) return 0;
  if (evidence_kind && infra::equals_ignore_ascii_case(*evidence_kind, "search_record")) return 1;
  if (infra::equals_ignore_ascii_case(locator, "search_result")) return 1;
  return std::nullopt;
}

std::optional<CitationSupport> citation_support_from_card(const EvidenceCard& card) {
  // Support already stored on the card is passed on as it is, even when it has no priority.
  if (card.citation_support) return card.citation_support;
  if (!citation_support_priority(optional_text_view(card.evidence_kind), card.locator)) return std::nullopt;
  return CitationSupport{.claim = card.claim,
                         .locator = card.locator,
                         .evidence_kind = card.evidence_kind,
                         .artifact_ref = card.artifact_ref};
}

bool is_generic_patent_source_title(std::string_view title) {
  const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(title));
  if (lowered.empty()) return true;
  // Both prefixes are 15 characters long with their final space. As the title is trimmed, they
  // match only when something follows: "Fetched patent X" is generic, "Fetched patent" with its 14
  // characters is not.
  return infra::utf8_char_count(lowered) >= 15 &&
         (lowered.starts_with("fetched patent ") || lowered.starts_with("quillop patent "));
}

// The target keeps what it has, and the other card fills the gaps. Two fields can be replaced
// although they are set: a weaker citation support and a generic title.
void merge_patent_card_metadata(EvidenceCard& target, const EvidenceCard& other) {
  if (auto support = citation_support_from_card(other)) {
    if (!target.citation_support) {
      target.citation_support = std::move(support);
    } else if (auto priority = citation_support_priority(optional_text_view(support->evidence_kind), support->locator)) {
      const auto held = citation_support_priority(optional_text_view(target.citation_support->evidence_kind),
                                                  target.citation_support->locator);
      // A tie keeps the target's support: held 1 against 0 is replaced, 0 against 0 stays. Held
      // support without a priority gives way to one that has it.
      if (!held || *held > *priority) target.citation_support = std::move(support);
    }
  }
  if (!target.patent_id) target.patent_id = other.patent_id;
  if (!target.patent_number) target.patent_number = other.patent_number;
  if (!target.canonical_url) target.canonical_url = other.canonical_url;
  if (infra::is_all_whitespace(target.url_or_path)) target.url_or_path = other.url_or_path;
  if (is_generic_patent_source_title(target.source_title) && !is_generic_patent_source_title(other.source_title))
    target.source_title = other.source_title;
  if (infra::is_all_whitespace(target.claim)) target.claim = other.claim;
  // Source ids of other source types are left alone; only the fields above are merged for them.
  if (!infra::equals_ignore_ascii_case(target.source_type, "patent")) return;
  // The id goes before the number. A blank id falls through to the number, and with neither usable
  // the source id stays unchanged.
  if (target.patent_id)
    if (auto id = PatentSourceIdentity::from_patent_id(*target.patent_id)) {
      target.source_id = "patent:" + id->value;
      return;
    }
  if (target.patent_number)
    if (auto number = normalize_patent_number(*target.patent_number)) target.source_id = "pn:" + *number;
}

}  // namespace ostrel::evidence
