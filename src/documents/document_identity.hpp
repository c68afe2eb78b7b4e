#pragma once
// One stable name for a patent, a paper or a web document, whatever road it
// came by: the normalised forms of its ids and URL, the source identity
// ("patent:", "paper:", "pn:" or "url:" followed by the normalised value) that
// sidecars, the image manifest and the document scope compare byte for byte,
// the file stem of a fetched patent, and the patent number found in any text.
//
// Pure functions; none can fail. Trimming removes Unicode White_Space; case
// changes touch only the ASCII letters.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::documents::document_identity {

// Trimmed, ASCII-lower-cased. May be empty.
std::string normalize_paper_id(std::string_view paper_id);

// Trimmed; every space, tab, LF, CR, "-" and "_" removed; ASCII-upper-cased.
// Other punctuation (commas, slashes, dots) stays. May be empty.
std::string normalize_patent_number(std::string_view patent_number);

// Trimmed, every trailing "/" removed, the whole text ASCII-lower-cased
// (path and query too; percent-escapes untouched). May be empty. The web
// fetch tool's URL key is this same text.
std::string normalize_remote_url(std::string_view url);

// The first candidate, in the order patent id, paper id, patent number, URL,
// whose normalised value is not empty; a blank candidate does not stop the
// search. Nothing when none yields a value.
std::optional<std::string> build_source_identity(const std::optional<std::string>& patent_id,
                                                 const std::optional<std::string>& paper_id,
                                                 const std::optional<std::string>& patent_number,
                                                 const std::optional<std::string>& url);

// The normalised number made into one file-name segment ("US 1,234" ->
// "US1_234"); nothing when the number normalises to empty.
std::optional<std::string> build_document_fetch_stem_from_patent_number(std::string_view patent_number);

// The first patent number found by the patent patterns (US, EP, WO, CN
// publication numbers with their kind code), tried pattern by pattern, so the
// order of the patterns decides and not the position in the text. The match
// is upper-cased. The patterns are case-sensitive; \d and \b are Unicode's.
std::optional<std::string> extract_patent_id(std::string_view text);

}  // namespace ostrel::documents::document_identity
