#pragma once
// The name and identity of one row of a patent or paper fetch, before any of
// its files is written: the file stem of its markdown and sidecar, the ids it
// is known by, the search row it matches (the session's newest patent search)
// and the URL it is recorded under. Pure; never fails.
//
// Stems, first rule that yields one: the row's patent number; the key when
// the key type is "pn"; for a paper row a paper id (from "paperId" of the
// key or the row's URL, or a bare key of at least 8 of [A-Za-z0-9_-] when the
// key type is "url"); else "url_" + 20 hex digits of SHA-256. That hash is of
// the normalised URL when there is one, else of "key:" + the key, else of
// "markdown:" + the row's markdown, so two different rows without a URL never
// share a file, and the stems of rows with a URL stay as they always were.
#include <optional>
#include <string>
#include <vector>

#include "documents/search_canonical_entries.hpp"

namespace ostrel::documents::document_fetch_naming {

// What the naming reads of a fetched row.
struct FetchedDocumentRow {
  std::string key;  // as requested
  std::string url;
  std::string source;
  std::optional<std::string> key_type;  // the row's own, else the call's applies
  std::optional<std::string> patent_number;
  std::string markdown;  // as received
};

struct FetchedDocumentNaming {
  std::string stem;
  std::string source_kind;  // trimmed, ASCII lower case; "" when the row has none
  std::optional<std::string> patent_id;
  std::optional<std::string> paper_id;
  std::optional<std::string> patent_number;
  std::optional<CanonicalDocumentEntry> canonical_entry;
  std::string document_url;  // may be empty
  std::optional<std::string> source_identity;
  std::vector<std::string> url_candidates;  // duplicates kept

  bool operator==(const FetchedDocumentNaming&) const = default;
};

FetchedDocumentNaming name_fetched_document(const FetchedDocumentRow& row,
                                            const std::optional<std::string>& call_key_type,
                                            const CanonicalEntryIndex& canonical);

}  // namespace ostrel::documents::document_fetch_naming
