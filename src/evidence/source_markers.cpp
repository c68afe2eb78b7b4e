/*
 * Finds, normalises, allots and filters the [S1] style markers of an answer. CITATION_MARKER_RE
 * finds the groups in a text, and the normalising functions turn each group into canonical ids
 * that can be compared as strings. The filter walks the answer line by line and holds each sources
 * section back in a MarkerFilterState until the section ends, when it is either added whole or
 * dropped whole. Apart from the compiled patterns, state lives in locals and in the arguments of
 * the call.
 */
#include "evidence/source_markers.hpp"

#include <algorithm>
#include <limits>

#include "infra/text/ascii.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

bool is_bracket(char c) { return c == '[' || c == ']'; }

// Brackets need not balance: "[[S1]" and "S1]" both give "S1".
std::string_view without_outer_brackets(std::string_view text) {
  while (!text.empty() && is_bracket(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_bracket(text.back())) text.remove_suffix(1);
  return text;
}

// Every run of `c` in `text` becomes one `c` when `keep` is 1, two when 2.
std::string capped_runs(std::string_view text, char c, std::size_t keep) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;
  for (char ch : text) {
    // Another character sets the run back to 0, so only neighbouring copies are capped.
    run = ch == c ? run + 1 : 0;
    if (run <= keep) out += ch;
  }
  return out;
}

// `piece` must not be empty, or the search would never move on. It is one pass over the given
// text, so a piece formed by joining the remains is kept: removing "( )" from "(( ) )" leaves "(
// )".
std::string without_all(std::string_view text, std::string_view piece) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t found; (found = text.find(piece, pos)) != std::string_view::npos; pos = found + piece.size())
    out.append(text.substr(pos, found - pos));
  out.append(text.substr(pos));
  return out;
}

// "-", "*", "+", such a marker followed only by white space, or "12.".
bool is_bare_list_marker(std::string_view line) {
  const std::string_view t = infra::trim_whitespace_start(line);
  if (t == "-" || t == "*" || t == "+") return true;
  if ((t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ ")) && infra::is_all_whitespace(t.substr(2)))
    return true;
  std::size_t digits = 0;
  while (digits < t.size() && infra::is_ascii_digit(t[digits])) ++digits;
  // The period must be the last character, so the line has to be trimmed at its end first, as the
  // filter does.
  return digits > 0 && t.size() == digits + 1 && t[digits] == '.';
}

// Each group keeps its allowed ids ("[S1,S2]"), goes when none is left, and
// stays as written when none of its items is an id.
std::string keep_allowed_markers(std::string_view line, const std::set<std::string>& allowed) {
  std::string out;
  std::size_t pos = 0;
  for (const infra::RegexMatch& match : CITATION_MARKER_RE().find_all(line)) {
    out.append(line.substr(pos, match.begin() - pos));
    pos = match.end();
    const std::vector<std::string> ids = normalize_source_marker_ids(match.group(0));
    // The pattern admits numbers that normalising refuses, such as [S0] or [S4294967296]; a group
    // of nothing else is copied unchanged.
    if (ids.empty()) {
      out.append(match.group(0));
      continue;
    }
    // The group is rebuilt from canonical ids: with S1 and S3 allowed, "[s1, S2, S03]" becomes
    // "[S1,S3]".
    std::string kept;
    for (const std::string& id : ids) {
      if (!allowed.contains(id)) continue;
      if (!kept.empty()) kept += ',';
      kept += id;
    }
    if (!kept.empty()) out += "[" + kept + "]";
  }
  out.append(line.substr(pos));
  return out;
}

std::string tidy_filtered_line(std::string_view line) {
  return std::string(infra::trim_whitespace_end(tidy_after_marker_edit(line)));
}

// The lines of the filtered answer, with the sources section being read.
struct MarkerFilterState {
  std::vector<std::string> output;
  std::vector<std::string> section;  // heading first
  bool in_section = false;

  // While a section is open its lines wait in `section` and reach `output` only through
  // close_section, which keeps the line order.
  std::vector<std::string>& sink() { return in_section ? section : output; }

  // A section survives only when a line after its heading is a list item.
  void close_section() {
    bool lists_an_item = false;
    // Starts at 1 to pass over the heading. Without a list item, everything gathered under the
    // heading goes with it, plain text included.
    for (std::size_t i = 1; i < section.size(); ++i)
      if (is_markdown_list_line(section[i]) && !infra::is_all_whitespace(section[i])) lists_an_item = true;
    if (lists_an_item) output.insert(output.end(), section.begin(), section.end());
    section.clear();
    in_section = false;
  }
};

}  // namespace

std::optional<std::string> normalize_source_marker_id(std::string_view raw) {
  const std::string_view text = without_outer_brackets(infra::trim_whitespace(raw));
  if (text.size() < 2 || infra::ascii_upper(text.front()) != 'S') return std::nullopt;
  std::string_view number = text.substr(1);
  // "S+7" and "s007" both come out as "S7".
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : number) {
    if (!infra::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from overflowing: it is at most 4294967295
    // before the next digit, so at most 42949672959 after it.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return "S" + std::to_string(value);
}

std::vector<std::string> normalize_source_marker_ids(std::string_view group) {
  std::vector<std::string> ids;
  std::string_view inner = without_outer_brackets(infra::trim_whitespace(group));
  if (inner.empty()) return ids;
  while (true) {
    const std::size_t comma = inner.find(',');
    // Each item is trimmed again when it is normalised, so "[ S1 , s3 ]" gives S1 and S3. For the
    // last item `comma` is npos, and substr takes all that is left.
    if (auto id = normalize_source_marker_id(inner.substr(0, comma)); id && std::ranges::find(ids, *id) == ids.end())
      ids.push_back(std::move(*id));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return ids;
}

std::string tidy_after_marker_edit(std::string_view text) {
  // Parentheses go first because their removal can bring two spaces together: "a () b" becomes "a
  // b" and then "a b".
  return SPACE_BEFORE_CJK_PUNCT_RE().replace_all(capped_runs(EMPTY_PARENS_RE().replace_all(text, ""), ' ', 1), "$1");
}

std::vector<std::string> source_marker_ids_in_text(std::string_view text) {
  std::vector<std::string> ids;
  for (const infra::RegexMatch& match : CITATION_MARKER_RE().find_all(text))
    for (std::string& id : normalize_source_marker_ids(match.group(0))) ids.push_back(std::move(id));
  return ids;
}

std::string next_unused_source_marker_id(std::set<std::string>& used, std::uint64_t& counter) {
  while (true) {
    std::string id = "S" + std::to_string(counter);
    ++counter;
    // The insertion is also the test for a free id. With S1 and S2 used and the counter at 1, the
    // answer is "S3" and the counter ends at 4.
    if (used.insert(id).second) return id;
  }
}

std::string format_source_marker_suffix(const std::vector<std::string>& ids) {
  std::string suffix;
  for (const std::string& id : ids) suffix += " [" + id + "]";
  return suffix;
}

std::string strip_source_markers(std::string_view text) {
  // Spaces are capped before "( )" is looked for: "( [S1] [S2] )" first becomes "(   )", then "(
  // )", and is then removed.
  const std::string spaced = capped_runs(CITATION_MARKER_RE().replace_all(text, ""), ' ', 1);
  const std::string stripped = without_all(spaced, "( )");
  return std::string(infra::trim_whitespace_end(stripped));
}

bool is_markdown_list_line(std::string_view line) {
  const std::string_view t = infra::trim_whitespace_start(line);
  if (t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ ")) return true;
  std::size_t digits = 0;
  while (digits < t.size() && infra::is_ascii_digit(t[digits])) ++digits;
  // A space must follow the period, so "1.5" is no list item.
  return digits > 0 && digits + 1 < t.size() && t[digits] == '.' && t[digits + 1] == ' ';
}

FilteredSourceMarkers filter_source_markers_against_allowed_set(std::string_view text,
                                                                const std::set<std::string>& allowed) {
  MarkerFilterState state;
  std::size_t removed = 0;
  for (std::string_view line : infra::split_lines_without_cr(text)) {
    const bool is_heading = SOURCES_SECTION_HEADING_RE().search(line);
    // Any other line that starts with "#" ends the section and is then handled as ordinary text. A
    // heading without "#" does not end it.
    if (state.in_section && !is_heading && infra::trim_whitespace_start(line).starts_with('#')) state.close_section();
    if (is_heading) {
      // A second sources heading starts a section of its own, so each one is kept or dropped by
      // its own items.
      if (state.in_section) state.close_section();
      state.section.emplace_back(line);
      state.in_section = true;
      continue;
    }
    if (infra::is_all_whitespace(line)) {
      state.sink().emplace_back();
      continue;
    }
    const std::vector<std::string> ids = source_marker_ids_in_text(line);
    // A line without a usable marker is copied as it is, without tidying its spaces.
    if (ids.empty()) {
      state.sink().emplace_back(line);
      continue;
    }
    // Ids repeat across groups but not within one: if S9 is not allowed, "[S9] and [S9]" counts
    // two, "[S9,S9]" one.
    const auto missing = static_cast<std::size_t>(
        std::ranges::count_if(ids, [&](const std::string& id) { return !allowed.contains(id); }));
    if (!state.in_section) removed += missing;

    std::string tidied = tidy_filtered_line(keep_allowed_markers(line, allowed));
    // In a sources section an item with no allowed id goes with its title, while one allowed id is
    // enough to keep it. Outside such a section the text stays and just the marker goes.
    const bool unsupported_source_item = state.in_section && missing == ids.size() && is_markdown_list_line(line);
    // Removing the marker from "- [S4]" leaves "-", which is dropped here as a bare marker.
    if (infra::is_all_whitespace(tidied) || unsupported_source_item || is_bare_list_marker(tidied)) continue;
    state.sink().push_back(std::move(tidied));
  }
  // A section that runs to the end of the text has no later heading to close it, and its lines
  // would be lost without this call.
  if (state.in_section) state.close_section();

  std::string joined;
  for (std::size_t i = 0; i < state.output.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += state.output[i];
  }
  // Dropped lines and sections can leave several empty lines together; "a\n\n\nb" becomes
  // "a\n\nb".
  return {.text = capped_runs(joined, '\n', 2), .removed = removed};
}

// Narrower than normalize_source_marker_id: "[S+1]" is not found in a text, although "S+1"
// normalises to "S1".
const infra::Regex& CITATION_MARKER_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(R"((?i)\[(?:\s*s\d+\s*(?:,\s*s\d+\s*)*)\])");
  return pattern;
}

const infra::Regex& BRACKETED_MARKER_GROUP_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(R"(\[([^\]\n]{1,64})\])");
  return pattern;
}

const infra::Regex& EMPTY_PARENS_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(R"(\(\s*\))");
  return pattern;
}

const infra::Regex& SPACE_BEFORE_CJK_PUNCT_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(R"(\s+([（【《「『，。；：？！、）】》」』]))");
  return pattern;
}

// The "#" signs are optional and the end is anchored, so "Sources" and "## References:" are
// headings, while "Sources of error" is not.
const infra::Regex& SOURCES_SECTION_HEADING_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?i)^\s{0,3}(?:#{1,6}\s*)?(?:\*\*)?\s*(sources?|references?|来源|引用|参考|参照元)\s*(?:\*\*)?\s*[:：]?\s*$)");
  return pattern;
}

}  // namespace ostrel::evidence
