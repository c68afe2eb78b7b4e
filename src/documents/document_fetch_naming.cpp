/*
 * Works out under which name and identity a fetched row is recorded. Control enters at
 * name_fetched_document, which trims the key, settles the key type and has document_stem try its
 * naming rules in turn, with url_stem as the hash fallback. It then reads the ids from the row's
 * URL and uses them, or the normalised URL, to look up a canonical entry. That entry fills gaps
 * the row leaves, so the lookup has to come before the URL, patent fields and source identity are
 * set.
 */
#include "documents/document_fetch_naming.hpp"

#include <algorithm>

#include "documents/document_identity.hpp"
#include "documents/document_links.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::document_fetch_naming {

namespace {

using document_identity::build_document_fetch_stem_from_patent_number;
using document_identity::normalize_paper_id;
using document_identity::normalize_remote_url;
using document_links::extract_id_from_ostrel_url;

bool is_word(const std::optional<std::string>& text, std::string_view word) {
  return text && infra::equals_ignore_ascii_case(*text, word);
}

// Requires the whole key to be of this alphabet, so a full URL, with its ":" and "/", does not
// pass as a bare id.
bool is_bare_paper_key(std::string_view key) {
  return key.size() >= 8 && std::ranges::all_of(key, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

// An id that normalises to nothing becomes nullopt, which lets document_stem go on to its next
// candidate.
std::optional<std::string> paper_id_candidate(const std::optional<std::string>& candidate) {
  if (!candidate) return std::nullopt;
  std::string normalized = normalize_paper_id(*candidate);
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

std::string url_stem(const FetchedDocumentRow& row, std::string_view key, const std::optional<std::string>& key_type) {
  // With key type "url" the key takes the place of the row's URL altogether: if it normalises to
  // empty, the row's URL is not tried and the key branch below applies.
  const std::string url = normalize_remote_url(is_word(key_type, "url") ? key : std::string_view(row.url));
  std::string hashed;
  if (!url.empty()) {
    hashed = url;
  } else if (!key.empty()) {
    // The prefixes keep the two fallbacks apart: a key "abc" hashes "key:abc", a markdown "abc"
    // hashes "markdown:abc".
    hashed = "key:" + std::string(key);
  } else {
    hashed = "markdown:" + row.markdown;
  }
  const auto digest = infra::sha256(hashed);
  // The first 10 digest bytes give 20 hex digits, so the stem is 24 characters long. Changing the
  // hashed text or this length renames the files of rows named this way.
  return "url_" + infra::hex_lower(digest.data(), 10);
}

std::string document_stem(const FetchedDocumentRow& row, std::string_view key,
                          const std::optional<std::string>& key_type) {
  if (row.patent_number) {
    // A number the builder turns down does not end the search; the rules below still get their
    // turn.
    if (auto stem = build_document_fetch_stem_from_patent_number(*row.patent_number)) return *stem;
  }
  if (is_word(key_type, "pn")) {
    if (auto stem = build_document_fetch_stem_from_patent_number(key)) return *stem;
  }
  // Reached after the patent rules, so a paper row with a usable patent number gets the patent
  // stem.
  if (infra::equals_ignore_ascii_case(infra::trim_whitespace(row.source), "paper")) {
    auto paper = paper_id_candidate(extract_id_from_ostrel_url(key, "paperId"));
    if (!paper) paper = paper_id_candidate(extract_id_from_ostrel_url(row.url, "paperId"));
    if (!paper && is_word(key_type, "url") && is_bare_paper_key(key)) paper = paper_id_candidate(std::string(key));
    // The id becomes part of a file name, hence the sanitising.
    if (paper) return infra::sanitize_path_segment(*paper);
  }
  return url_stem(row, key, key_type);
}

std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

FetchedDocumentNaming name_fetched_document(const FetchedDocumentRow& row,
                                            const std::optional<std::string>& call_key_type,
                                            const CanonicalEntryIndex& canonical) {
  const std::string key(infra::trim_whitespace(row.key));
  // A key type present on the row wins even when blank: "" on the row with "url" on the call
  // leaves "", which matches no rule.
  const std::optional<std::string> key_type = row.key_type ? row.key_type : call_key_type;
  FetchedDocumentNaming naming;
  naming.stem = document_stem(row, key, key_type);
  naming.source_kind = infra::ascii_lowercase(infra::trim_whitespace(row.source));
  const bool paper = naming.source_kind == "paper";

  // Read from the row's URL alone, whereas the stem may also use the key: a paperId found just in
  // the key names the file but leaves this field empty.
  if (paper) naming.paper_id = paper_id_candidate(extract_id_from_ostrel_url(row.url, "paperId"));
  std::optional<std::string> row_patent_id;
  if (!paper) {
    auto found = extract_id_from_ostrel_url(row.url, "patentId");
    if (!found) found = document_identity::extract_patent_id(row.url);
    if (found) {
      // Lower-cased before it serves as the lookup key in by_id and as the recorded patent id.
      std::string value = infra::ascii_lowercase(infra::trim_whitespace(*found));
      if (!value.empty()) row_patent_id = std::move(value);
    }
  }

  if (row_patent_id) {
    if (auto entry = canonical.by_id.find(*row_patent_id); entry != canonical.by_id.end())
      naming.canonical_entry = entry->second;
  }
  // Also the route for paper rows, which have no patent id here, and for patent ids the index does
  // not hold.
  if (!naming.canonical_entry) {
    if (std::string url = normalize_remote_url(row.url); !url.empty()) {
      if (auto entry = canonical.by_url.find(url); entry != canonical.by_url.end()) naming.canonical_entry = entry->second;
    }
  }
  const auto& entry = naming.canonical_entry;

  const std::string row_url(infra::trim_whitespace(row.url));
  naming.document_url = !row_url.empty() ? row_url : entry ? entry->url : std::string();
  naming.patent_id = non_blank_trimmed(row_patent_id ? row_patent_id : entry ? entry->patent_id : std::nullopt);
  // A blank number of the row stays blank: the search row's does not replace it.
  naming.patent_number = non_blank_trimmed(row.patent_number ? row.patent_number
                                                             : entry ? entry->patent_number : std::nullopt);
  // Built from the four fields set above, so it must stay after them.
  naming.source_identity = document_identity::build_source_identity(naming.patent_id, naming.paper_id,
                                                                    naming.patent_number, naming.document_url);
  const std::string* entry_url = entry ? &entry->url : nullptr;
  // The row's URL comes before the entry's. With row URL "u" and entry URL "v" the list is u, u,
  // v, because document_url already equals the row's; with a blank row URL it is v, v.
  for (const std::string* candidate : std::initializer_list<const std::string*>{&naming.document_url, &row_url, entry_url}) {
    if (candidate && !infra::trim_whitespace(*candidate).empty()) naming.url_candidates.push_back(*candidate);
  }
  return naming;
}

}  // namespace ostrel::documents::document_fetch_naming
