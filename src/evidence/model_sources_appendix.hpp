#pragma once
// The appendix sections a model may close its answer with: a sources list,
// a verification section and a search-traceability section, headed in
// English, Chinese or Japanese. They are taken out of the answer body (the
// system writes its own), and each sources-list line is read into comparable
// keys: "- [S3] patent US1234567B2, \"Title\", https://..., locator: ...,
// retrieved_at: ...". The system's own sources block fits the same grammar.
// Every function is total and pure; the patterns are compiled once.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/regex.hpp"

namespace ostrel::evidence {

struct ParsedModelSourceEntry {
  std::string alias;  // the label as normalize_model_source_alias gives it
  std::optional<std::string> source_type;
  std::optional<std::string> source_id_key;
  std::optional<std::string> title_key;
  std::optional<std::string> patent_number;
  std::optional<std::string> url_key;
  std::optional<std::string> locator_key;

  bool operator==(const ParsedModelSourceEntry&) const = default;
};

struct StrippedAppendix {
  std::string body;
  std::vector<std::string> source_lines;
};

// Removes sources, verification and search-traceability sections (heading
// to the next Markdown heading or the end) and returns the sources
// sections' lines; a data-source section stays in the body. Runs of blank
// lines become one and the body is trimmed.
StrippedAppendix strip_model_authored_appendix_sections(std::string_view answer);

// (alias, trimmed entry text) of a list entry with a bracketed label.
std::optional<std::pair<std::string, std::string>> extract_model_source_line_parts(std::string_view line);

// A marker id when the label is one, else a label of up to 32 ASCII letters,
// digits, '-', '.' and '/' in upper case (a patent number, a DOI, P2).
std::optional<std::string> normalize_model_source_alias(std::string_view label);

// The leading source-type word (patent, paper, news, web, internal_doc,
// artifact, notice) and the text after it without leading white space.
std::optional<std::pair<std::string, std::string>> parse_source_entry_source_type(std::string_view entry);

// "locator: ...", "query: ...", "keywords: ..." or "semantic: ..." from the
// entry (before its last "retrieved_at:"), else "model-authored source entry".
std::string extract_locator_from_model_source_raw(std::string_view entry);

// Trimmed of white space and quote characters at both ends, white space runs
// made one space, ASCII letters lowered; absent when nothing remains.
std::optional<std::string> normalize_comparable_text(std::string_view text);

// The first quoted span of an entry: from its first '"', '“' or '”' to the
// next of these, or to the end when none closes it.
std::optional<std::string_view> model_source_title_span(std::string_view entry);

// A line recording which tool produced something rather than a source.
bool model_source_raw_is_tool_provenance(std::string_view entry);

std::optional<ParsedModelSourceEntry> parse_model_source_entry(std::string_view line);

// The default locator of an entry that names none.
inline constexpr std::string_view model_authored_source_locator = "model-authored source entry";

const infra::Regex& MODEL_SOURCE_LIST_ENTRY_RE();
const infra::Regex& VERIFICATION_SECTION_HEADING_RE();
const infra::Regex& SEARCH_TRACEABILITY_SECTION_HEADING_RE();
const infra::Regex& DATA_SOURCE_SECTION_HEADING_RE();
const infra::Regex& HTTP_URL_RE();

}  // namespace ostrel::evidence
