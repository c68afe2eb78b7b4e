#pragma once
// The patent rows of the newest search bundle under a search root, and their
// index by patent id and by URL key. The web fetch tool (the patent identity
// of a fetched URL) and the patent and paper fetch materialisation share this
// one reader, so it sits in the documents area below both.
//
// Bundle folders are named by a UTC stamp, so the greatest name that holds a
// "results.ndjson" is the newest and the only one read. Reading never fails
// towards a tool: bad lines and rows are skipped, and the callers take an
// error as an empty list.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::documents {

// One patent row of a search bundle: a URL and at least one of the two ids.
struct CanonicalPatentEntry {
  std::string url;  // trimmed, never empty
  std::optional<std::string> patent_id;
  std::optional<std::string> patent_number;

  bool operator==(const CanonicalPatentEntry&) const = default;
};

// The same record as the fetch materialisation names it.
using CanonicalDocumentEntry = CanonicalPatentEntry;

// The entries of the newest bundle under `root`, in file order: rows whose
// "source" is "paper" (trimmed, any case) are skipped; "patent_id" (else
// "id") and "patent_number" (else "publication_number") must be strings
// when present, a present key of another type giving no value rather than
// falling back; values trimmed, empty ones absent. No root or no bundle: an
// empty list. Error: the system's text of a failed listing or read.
std::expected<std::vector<CanonicalPatentEntry>, std::string> load_latest_search_canonical_entries(
    const std::filesystem::path& root);

// By ASCII-lower-cased patent id and by URL key; a later entry replaces an
// earlier one with the same key.
struct CanonicalEntryIndex {
  std::map<std::string, CanonicalPatentEntry> by_id;
  std::map<std::string, CanonicalPatentEntry> by_url;
};

CanonicalEntryIndex build_canonical_entry_index(const std::vector<CanonicalPatentEntry>& entries);

}  // namespace ostrel::documents
