/*
 * Turns the rows of a patent tool's JSON result into evidence cards. A tool name is first matched
 * to a kind, and the kind fixes the locator, evidence kind, confidence and fallback claim of the
 * cards it builds. The builder looks for a row array in the result and then in its structured
 * content, gives each row an identity, drops repeats and fills one card per remaining row. Records
 * point into the caller's JSON while cards own copies of their text, so the cards may outlive the
 * result.
 */
#include "evidence/direct_patent_cards.hpp"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "evidence/identity_keys.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::size_t direct_rows_per_root = 60;
constexpr std::size_t direct_claim_max_chars = 240;

struct DirectKindTraits {
  std::string_view locator;
  std::string_view evidence_kind;
  float confidence;
  std::string_view claim_fallback;  // {} is the patent number, or "patent"
};

// The locator also goes into the card's hash, so the same patent read through two kinds with
// different locators gives different hash inputs even when title and claim agree.
DirectKindTraits traits_of(DirectPatentToolKind kind) {
  switch (kind) {
    case DirectPatentToolKind::Search:
      return {"search_result", "search_record", 0.84F, "Quillop patent record for {}"};
    case DirectPatentToolKind::Bibliography:
      return {"bibliography", "fetch_record", 0.9F, "Quillop patent bibliography for {}"};
    case DirectPatentToolKind::Claims:
      return {"claims", "fetch_excerpt", 0.9F, "Quillop patent claims for {}"};
    case DirectPatentToolKind::Description:
      return {"description", "fetch_excerpt", 0.9F, "Quillop patent description for {}"};
    case DirectPatentToolKind::Record:
      break;
  }
  // Record leaves the switch by its break, so it shares this return with any value outside the
  // enumerators and the function returns on every path.
  return {"patent_record", "fetch_record", 0.9F, "Quillop patent record for {}"};
}

// The "cn" element's text first (a "cn" element without text ends that
// pass), else the first element with a text.
std::optional<std::string> localized_text(const infra::Json* entries) {
  if (entries == nullptr || !entries->is_array()) return std::nullopt;
  for (const auto& entry : *entries) {
    const std::string* lang = infra::text_member(entry, "lang");
    // The size test skips longer tags such as "cn-x" before any lower-casing; "CN" matches, "zh"
    // does not.
    if (lang == nullptr || lang->size() != 2 || infra::ascii_lowercase(*lang) != "cn") continue;
    if (auto text = infra::nonempty_text_member(entry, "text")) return text;
    break;
  }
  // Starts again from the first element, whatever its language: for an "en" entry with the text
  // "Pump" followed by a "cn" entry without text, the result is "Pump".
  for (const auto& entry : *entries)
    if (auto text = infra::nonempty_text_member(entry, "text")) return text;
  return std::nullopt;
}

// The first candidate that is an array wins, even an empty one, so an empty `data` array hides a
// filled `results`. When `data` is an object it fails the array test, and the search goes on to
// `data.results`.
const infra::Json* row_array(const infra::Json& root) {
  for (const auto* rows : {infra::json_member(root, "data"), infra::json_at_path(root, {"data", "results"}),
                           infra::json_member(root, "results")})
    if (rows != nullptr && rows->is_array()) return rows;
  return nullptr;
}

// A single value is taken from the listed keys. If it does not normalise, the other keys are not
// tried again and the number is put together from the publication reference instead: country "US",
// number "1234567" and kind "B2" are normalised as "US1234567B2". Country and number are both
// required there, while the kind may be empty.
std::optional<std::string> row_patent_number(const infra::Json& row) {
  if (auto given = infra::trim_nonempty_from_object_keys(row, {"pn", "patent_number", "publication_number", "apno"}))
    if (auto number = normalize_patent_number(*given)) return number;
  const infra::Json* reference = infra::json_at_path(row, {"bibliographic_data", "publication_reference"});
  if (reference == nullptr) return std::nullopt;
  const std::string country = infra::trimmed_text_member(*reference, "country");
  const std::string doc_number = infra::trimmed_text_member(*reference, "doc_number");
  if (country.empty() || doc_number.empty()) return std::nullopt;
  return normalize_patent_number(country + doc_number + infra::trimmed_text_member(*reference, "kind"));
}

// A patent id outranks a patent number as identity, but the number stays on the record for the
// card's title and its own field. A row with neither gives no record and therefore no card.
std::optional<QuillopDirectPatentRecord> direct_record(const infra::Json& row) {
  // Borrows the row: the pointer is good only while the parsed result lives, which holds here
  // because the record is used up within one loop pass of the builder.
  QuillopDirectPatentRecord record{.row = &row};
  if (auto id = infra::trim_nonempty_from_object_keys(row, {"patent_id", "id"}))
    record.patent_id = infra::ascii_lowercase(*id);
  record.patent_number = row_patent_number(row);
  if (record.patent_id) {
    record.identity_kind = DirectPatentIdentityKind::PatentId;
    record.identity = *record.patent_id;
  } else if (record.patent_number) {
    record.identity_kind = DirectPatentIdentityKind::PatentNumber;
    record.identity = *record.patent_number;
  } else {
    return std::nullopt;
  }
  return record;
}

EvidenceCard direct_card(const QuillopDirectPatentRecord& record, const DirectKindTraits& traits,
                         std::string_view retrieved_at) {
  const infra::Json& row = *record.row;
  // The prefix keeps the two identity kinds apart in one id space: the patent id "AB12" becomes
  // "patent:ab12", while a number gets "pn:", the same form preferred_source_identity gives a
  // document known by its patent number.
  const std::string source_id =
      (record.identity_kind == DirectPatentIdentityKind::PatentNumber ? "pn:" : "patent:") + record.identity;
  const auto title = infra::nonempty_text_member(row, "title");
  const auto localized_title = localized_patent_title_from_bibliography(row);

  std::string source_title;
  if (title) source_title = *title;
  else if (localized_title) source_title = *localized_title;
  else if (record.patent_number) source_title = "Quillop patent " + *record.patent_number;
  else source_title = "Quillop patent record";

  // The claim falls back from the row's own text to the localized abstract, then to the plain
  // title, then to the localized title. Only when all of these are missing does the kind's
  // template supply a sentence, so the claim is never left unset.
  auto found_claim = infra::trim_nonempty_from_object_keys(row, {"abstract", "snippet", "text"});
  if (!found_claim) found_claim = localized_text(infra::json_at_path(row, {"bibliographic_data", "abstracts"}));
  if (!found_claim) found_claim = title;
  if (!found_claim) found_claim = localized_title;
  // Found text is cut to 240 characters, the template sentence is not. The template is chosen at
  // run time, hence fmt::runtime, which gives up the compile-time format check: a new template
  // must take at most the one string argument passed here.
  const std::string claim = found_claim ? infra::truncate_chars(*found_claim, direct_claim_max_chars)
                                        : fmt::format(fmt::runtime(traits.claim_fallback),
                                                      record.patent_number.value_or("patent"));

  // The hash covers source id, title, locator and the claim after cutting. Retrieval time and
  // confidence stay out, so reading an unchanged row later gives the same hash, and a change
  // beyond the claim's cut does not show in it.
  const std::string digest =
      stable_sha256_hex(fmt::format("{}|{}|{}|{}", source_id, source_title, traits.locator, claim));
  // The address fields and the artifact fields are not set here and keep their defaults.
  return EvidenceCard{.claim = claim,
                      .source_type = "patent",
                      .source_id = source_id,
                      .source_title = source_title,
                      .locator = std::string(traits.locator),
                      .snippet_hash = "sha256:" + digest,
                      .retrieved_at = std::string(retrieved_at),
                      .confidence = traits.confidence,
                      .patent_id = record.patent_id,
                      .patent_number = record.patent_number,
                      .evidence_kind = std::string(traits.evidence_kind)};
}

}  // namespace

// The order of the tests decides names that contain several words. "get_patent_claims" is Claims
// because "claim" is tried before the broad "patent", and "search_patents_by_claim" is Search.
// Moving "patent" up would swallow the more specific kinds.
std::optional<DirectPatentToolKind> direct_patent_tool_kind(std::string_view tool_name) {
  const std::string name = infra::ascii_lowercase(tool_name);
  const auto has = [&](std::string_view word) { return name.find(word) != std::string::npos; };
  if (has("search_patents")) return DirectPatentToolKind::Search;
  if (has("bibliography")) return DirectPatentToolKind::Bibliography;
  if (has("claim")) return DirectPatentToolKind::Claims;
  if (has("description") || has("detail_text")) return DirectPatentToolKind::Description;
  if (has("patent")) return DirectPatentToolKind::Record;
  return std::nullopt;
}

std::optional<std::string> localized_patent_title_from_bibliography(const infra::Json& row) {
  return localized_text(infra::json_at_path(row, {"bibliographic_data", "invention_title"}));
}

std::vector<EvidenceCard> build_direct_patent_cards(DirectPatentToolKind kind, const infra::Json& result,
                                                    std::string_view retrieved_at) {
  const DirectKindTraits traits = traits_of(kind);
  // Identities are compared together with their kind, so a row known by patent id and another
  // known only by number give two cards even if they describe one patent.
  std::set<std::pair<DirectPatentIdentityKind, std::string>> taken;
  std::vector<EvidenceCard> cards;
  std::vector<const infra::Json*> roots = {&result};
  // The lookup result may be stored as null; the loop tests each root before using it.
  if (infra::has_key(result, "structuredContent")) roots.push_back(infra::json_member(result, "structuredContent"));
  for (const infra::Json* root : roots) {
    // The structured content is a fallback, not an addition: one card from the result itself is
    // enough to stop here. A result whose rows all lack an identity still lets the second root be
    // read.
    if (!cards.empty()) break;
    const infra::Json* rows = root ? row_array(*root) : nullptr;
    if (rows == nullptr) continue;
    // The cap counts rows looked at, not cards made: with 70 rows of which the first 10 have no
    // identity, rows 61 to 70 are not reached and at most 50 cards come out.
    const std::size_t count = std::min(rows->size(), direct_rows_per_root);
    for (std::size_t i = 0; i < count; ++i) {
      auto record = direct_record((*rows)[i]);
      // The first row of an identity keeps its place and content; later ones are dropped without
      // merging their fields.
      if (!record || !taken.emplace(record->identity_kind, record->identity).second) continue;
      cards.push_back(direct_card(*record, traits, retrieved_at));
    }
  }
  return cards;
}

}  // namespace ostrel::evidence
