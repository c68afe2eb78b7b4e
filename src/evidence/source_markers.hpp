#pragma once
// Source markers: an answer cites the request's sources as [S1], [s2] or a
// group such as [S1, S3]. A canonical id is "S" and a number from 1 to
// 4294967295 without sign or leading zeros; ids are compared as these
// strings, and normalize_source_marker_id is the one rule that makes them.
// Pure functions; the patterns are compiled once per process.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/regex.hpp"

namespace ostrel::evidence {

// Trims, drops '[' and ']' at both ends (no second trim), then "S" (either
// case), one optional "+" and ASCII digits that fit in 32 bits and are not 0.
std::optional<std::string> normalize_source_marker_id(std::string_view raw);

// The ids of one group, with or without its brackets, in first-occurrence
// order without repeats; items that do not normalise are skipped.
std::vector<std::string> normalize_source_marker_ids(std::string_view group);

// The ids of every group in text order; repeats across groups stay.
std::vector<std::string> source_marker_ids_in_text(std::string_view text);

// "S<counter>" for the first counter value whose id is not in `used`; the id
// is added to `used` and the counter left one past it.
std::string next_unused_source_marker_id(std::set<std::string>& used, std::uint64_t& counter);

// " [S1] [S3]" for S1, S3 (ids as given); empty for no ids.
std::string format_source_marker_suffix(const std::vector<std::string>& ids);

// The text without marker groups, runs of spaces made one, "( )" removed and
// the end trimmed.
std::string strip_source_markers(std::string_view text);

// Empty parentheses removed, every run of spaces made one space and white
// space before full-width punctuation dropped: the text after markers were
// taken out of it or rewritten.
std::string tidy_after_marker_edit(std::string_view text);

// "- ", "* " or "+ " items, and "1. " numbered items, after leading white space.
bool is_markdown_list_line(std::string_view line);

struct FilteredSourceMarkers {
  std::string text;
  std::size_t removed = 0;  // markers removed outside sources sections
};

// Keeps only markers of `allowed` (ids that do not normalise stay as they
// are), drops lines the removal leaves empty or bare, keeps a sources
// section only when it still lists an item, and leaves at most one empty line
// between lines. Never adds a marker nor reorders lines.
FilteredSourceMarkers filter_source_markers_against_allowed_set(std::string_view text,
                                                                const std::set<std::string>& allowed);

// A canonical group: '[', items of optional white space, "s" (either case)
// and digits, separated by ',', then ']'.
const infra::Regex& CITATION_MARKER_RE();
// Any bracketed text of 1 to 64 characters without ']' or a line break;
// group 1 is the inside.
const infra::Regex& BRACKETED_MARKER_GROUP_RE();
const infra::Regex& EMPTY_PARENS_RE();
// White space before full-width punctuation; group 1 is the punctuation.
const infra::Regex& SPACE_BEFORE_CJK_PUNCT_RE();
// One line (without its break) holding only a sources heading: up to three
// spaces, optional "#"s and "**", the word, an optional ':' or '：'.
const infra::Regex& SOURCES_SECTION_HEADING_RE();

}  // namespace ostrel::evidence
