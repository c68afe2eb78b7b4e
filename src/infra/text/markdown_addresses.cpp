/*
 * Translates between Markdown addresses and the paths they name, and finds image links, reference
 * definitions and image references by scanning text without a parse. The image scans first collect
 * the text's code as sorted byte ranges and skip what starts inside one, while the definition scan
 * asks a fence tracker about each line in turn. Decoding and escaping share the same tests for
 * what is an escape and which addresses are left alone, so they must change together. Links and
 * definitions hold views into the caller's text, which has to outlive them.
 */
#include "infra/text/markdown_addresses.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include <fmt/core.h>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/markdown_fences.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

// The length test comes first and keeps both digit reads in bounds; "%4" at the end of the text is
// no escape.
bool escape_at(std::string_view text, std::size_t pos) {
  return pos + 2 < text.size() && text[pos] == '%' && hex_digit_value(text[pos + 1]) >= 0 && hex_digit_value(text[pos + 2]) >= 0;
}

// Decides for both directions: such an address is not decoded, and a relative path that looks like
// one gets "./" in front.
bool taken_as_written(std::string_view address) {
  return address.starts_with('@') || address.starts_with('/') || address.starts_with("~/") ||
         url_scheme(address).has_value();
}

const Regex& image_link_re() {
  // The angle-bracket alternative is tried first, so a ")" inside brackets does not end the link:
  // "![a](<b (1).png>)" matches as a whole. A "<" that is not closed on its line falls back to the
  // single-character alternative.
  static const Regex regex = Regex::fixed(R"(!\[(?P<alt>[^\]]*)\]\((?P<dest>(?:<[^>\n]+>|[^)\n])*)\))");
  return regex;
}

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// A half-open byte range: `end` is the first byte after the code.
struct CodeRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct BacktickRun {
  std::size_t begin = 0;
  std::size_t length = 0;
  bool escaped = false;  // after an odd number of backslashes: its first "`" opens nothing
};

// The code spans of one paragraph's runs of backticks: a run opens a span
// that the next run of the same length closes, and one with none is literal.
void add_code_spans(const std::vector<BacktickRun>& runs, std::vector<CodeRange>& ranges) {
  // For each length, the indices of its runs and how many lie behind the scan.
  std::map<std::size_t, std::pair<std::vector<std::size_t>, std::size_t>> by_length;
  // Runs are filed under their full length even when escaped. A backslash inside a code span is
  // literal, so it does not stop a run from closing one.
  for (std::size_t i = 0; i < runs.size(); ++i) by_length[runs[i].length].first.push_back(i);
  for (std::size_t i = 0; i < runs.size();) {
    const BacktickRun& open = runs[i];
    // An escaped run opens with one backtick fewer and starts one byte later. A lone escaped
    // backtick has length 0 and opens nothing.
    const std::size_t length = open.length - (open.escaped ? 1 : 0);
    auto found = length == 0 ? by_length.end() : by_length.find(length);
    if (found != by_length.end()) {
      // `behind` only moves forward, as `i` does, so each length's list is passed over once in
      // total, however many runs stay unclosed.
      auto& [indices, behind] = found->second;
      while (behind < indices.size() && indices[behind] <= i) ++behind;
      if (behind < indices.size()) {
        const BacktickRun& close = runs[indices[behind]];
        ranges.push_back({open.begin + (open.escaped ? 1 : 0), close.begin + close.length});
        // Scanning resumes after the closing run, so runs inside the span open nothing. With run
        // lengths 1, 2, 1 the first closes at the third, and the run of 2 is content.
        i = indices[behind] + 1;
        continue;
      }
    }
    ++i;
  }
}

// The code of `text`, left to right: the lines of fenced code, fences
// included, and the code spans of the paragraphs between them (a blank line
// ends a paragraph). Indented code is not told apart from a list item's text.
std::vector<CodeRange> code_ranges(std::string_view text) {
  std::vector<CodeRange> ranges;
  if (text.find_first_of("`~") == std::string_view::npos) return ranges;
  MarkdownFencedCode fenced;
  std::vector<BacktickRun> runs;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (fenced.holds(line)) {
      // A fence ends the paragraph before it. Its spans are added before the fence's own range,
      // which keeps `ranges` sorted for the binary search in code_range_at.
      add_code_spans(runs, ranges);
      runs.clear();
      ranges.push_back({start, end});
    } else if (trim_whitespace(without_markdown_quote_markers(line)).empty()) {
      add_code_spans(runs, ranges);
      runs.clear();
    } else {
      for (std::size_t at = line.find('`'); at != std::string_view::npos; at = line.find('`', at)) {
        // An even number of backslashes escape one another and leave the backtick active; an odd
        // number escapes it.
        std::size_t backslashes = 0;
        while (backslashes < at && line[at - backslashes - 1] == '\\') ++backslashes;
        std::size_t length = 0;
        while (at + length < line.size() && line[at + length] == '`') ++length;
        runs.push_back({start + at, length, backslashes % 2 == 1});
        at += length;
      }
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  // The last paragraph may have no blank line or fence after it to flush its runs.
  add_code_spans(runs, ranges);
  return ranges;
}

// The one of `ranges` (left to right, none overlapping) that holds `pos`, if any.
const CodeRange* code_range_at(const std::vector<CodeRange>& ranges, std::size_t pos) {
  // Finds the first range that begins after `pos`; only the one before it can hold `pos`. With
  // [2,5) and [8,12), 9 lies in the second, while 6 is tested against the first and fails, since 6
  // >= 5.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), pos,
                                [](std::size_t at, const CodeRange& range) { return at < range.begin; });
  if (after == ranges.begin() || pos >= std::prev(after)->end) return nullptr;
  return &*std::prev(after);
}

// The definition on `line` (the text from `offset`), if it holds one.
std::optional<MarkdownReferenceDefinition> reference_definition_on(std::string_view line, std::size_t offset) {
  const std::string_view content = without_markdown_quote_markers(line);
  std::size_t indent = 0;
  while (indent < content.size() && content[indent] == ' ') ++indent;
  // Four or more spaces would make the line indented code.
  if (indent > 3 || indent >= content.size() || content[indent] != '[') return std::nullopt;
  const std::size_t label_begin = indent + 1;
  // The first bracket after the opening one must be the closing "]", so a label with a nested "["
  // is refused.
  const std::size_t close = content.find_first_of("[]", label_begin);
  if (close == std::string_view::npos || content[close] != ']' || close + 1 >= content.size() ||
      content[close + 1] != ':')
    return std::nullopt;
  const std::string_view label = content.substr(label_begin, close - label_begin);
  if (trim_whitespace(label).empty() || label.starts_with('^')) return std::nullopt;
  std::size_t at = close + 2;
  while (at < content.size() && is_blank_or_tab(content[at])) ++at;
  const std::size_t destination_begin = at;
  std::string_view target;
  // In angle brackets a destination may contain spaces; without them it ends at the first white
  // space.
  if (at < content.size() && content[at] == '<') {
    const std::size_t end = content.find_first_of("<>", at + 1);
    if (end == std::string_view::npos || content[end] != '>') return std::nullopt;
    target = trim_whitespace(content.substr(at + 1, end - at - 1));
    at = end + 1;
  } else {
    const std::size_t run = leading_non_whitespace_length(content.substr(at));
    target = content.substr(at, run);
    at += run;
  }
  if (target.empty()) return std::nullopt;
  const std::size_t destination_end = at;
  const std::string_view rest = content.substr(at);
  const std::string_view title = trim_whitespace(rest);
  // Whatever follows the destination must be set off by a blank and start like a title: `[a]: b
  // "t"` passes, `[a]: b c` and `[a]: <b>"t"` do not.
  if (!title.empty() && (rest.empty() || !is_blank_or_tab(rest.front()) || title.find_first_of("\"'(") != 0))
    return std::nullopt;
  // `content` is a view into `line`, so the pointer difference is the width of the quote markers.
  // For "> [a]: b.png" at offset 10, base is 11, the definition begins at 12 and its destination
  // at 17.
  const std::size_t base = offset + static_cast<std::size_t>(content.data() - line.data());
  return MarkdownReferenceDefinition{.begin = base + indent,
                                     .end = offset + line.size(),
                                     .label = label,
                                     .target = target,
                                     .destination_begin = base + destination_begin,
                                     .destination_end = base + destination_end};
}

}  // namespace

std::string decode_percent_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (!escape_at(text, pos)) {
      out.push_back(text[pos++]);
      continue;
    }
    const std::size_t start = pos;
    std::string bytes;
    // Adjacent escapes are decoded as one run because a character may span several of them. The
    // run is accepted or refused whole: "%41%FF" stays as written, although "%41" alone would give
    // "A".
    for (; escape_at(text, pos); pos += 3) {
      bytes.push_back(static_cast<char>(hex_digit_value(text[pos + 1]) * 16 + hex_digit_value(text[pos + 2])));
    }
    if (is_valid_utf8(bytes)) {
      out += bytes;
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string markdown_address_path(std::string_view address) {
  return taken_as_written(address) ? std::string(address) : decode_percent_escapes(address);
}

std::string markdown_address_of_relative_path(std::string_view path) {
  std::string out = taken_as_written(path) ? "./" : "";
  for (std::size_t pos = 0; pos < path.size(); ++pos) {
    const char c = path[pos];
    // A "%" is escaped only where decoding would read it as an escape: "a%20b" becomes "a%2520b",
    // which decodes to "a%20b" again, and "50%off.png" is unchanged.
    if ((c == '%' && escape_at(path, pos)) || c == '#' || c == '?' || c == '<' || c == '>') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string markdown_link_destination(std::string_view target) {
  if (target.find_first_of(" ()<>") != std::string_view::npos) return fmt::format("<{}>", target);
  return std::string(target);
}

std::vector<MarkdownImageLink> find_markdown_image_links(std::string_view text) {
  const Regex& regex = image_link_re();
  const std::size_t alt_group = regex.group_index("alt").value_or(0);
  const std::size_t dest_group = regex.group_index("dest").value_or(0);
  const std::vector<CodeRange> code = code_ranges(text);
  std::vector<MarkdownImageLink> links;
  std::size_t from = 0;
  while (std::optional<RegexMatch> match = regex.find(text, from)) {
    if (const CodeRange* code_range = code_range_at(code, match->begin())) {
      // Resumes at the end of the code, not of the match, which may reach past it and swallow a
      // real link. In "`![a` ![b](c)" the first match starts at 1 and runs to the end; restarting
      // at 5 finds "![b](c)".
      from = code_range->end;  // nothing that starts inside code is a link
      continue;
    }
    from = match->end();
    MarkdownImageLink link{.begin = match->begin(), .end = match->end(), .alt = match->group(alt_group)};
    const std::string_view destination = trim_whitespace(match->group(dest_group));
    const std::size_t close = destination.find('>');
    if (destination.starts_with('<') && close != std::string_view::npos) {
      link.target = trim_whitespace(destination.substr(1, close - 1));
      link.suffix = destination.substr(close + 1);
    } else {
      const std::size_t run = leading_non_whitespace_length(destination);
      // For `a.png "T"` the target is "a.png" and the suffix keeps its leading blank, so target
      // and suffix can be joined again unchanged.
      link.target = destination.substr(0, run);
      link.suffix = destination.substr(run);
    }
    if (!link.target.empty()) links.push_back(link);
  }
  return links;
}

std::vector<MarkdownReferenceDefinition> find_markdown_reference_definitions(std::string_view text) {
  std::vector<MarkdownReferenceDefinition> found;
  MarkdownFencedCode fenced;
  bool may_open = true;  // the line starts the text, follows a blank line or a definition
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Drops the "\r" of a CRLF line end, so a definition's `end` stops before it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view content = without_markdown_quote_markers(line);
    if (fenced.holds(line)) {
      // The line after a closing fence cannot open a definition unless a blank line comes between.
      may_open = false;
    } else {
      auto definition = may_open ? reference_definition_on(line, start) : std::nullopt;
      if (definition) found.push_back(*definition);
      // A paragraph line sets this to false, since a definition cannot interrupt a paragraph; a
      // blank line, quoted or not, allows one again.
      may_open = definition || trim_whitespace(content).empty();
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return found;
}

// Definitions carry their label as written, so a caller must pass it through here before comparing
// it with image keys. " My \t Chart " gives "my chart"; non-ASCII letters keep their case.
std::string markdown_reference_key(std::string_view label) {
  std::string key;
  const std::string_view trimmed = trim_whitespace(label);
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t length = utf8_char_length(trimmed, pos);
    if (is_unicode_whitespace(utf8_code_point_at(trimmed, pos))) {
      if (!key.ends_with(' ')) key.push_back(' ');
    } else {
      key += ascii_lowercase(trimmed.substr(pos, length));
    }
    pos += length;
  }
  return key;
}

// Keys come in text order, and a label used twice appears twice.
std::vector<std::string> find_markdown_image_reference_keys(std::string_view text) {
  std::vector<std::string> keys;
  const std::vector<CodeRange> code = code_ranges(text);
  for (std::size_t at = text.find("!["); at != std::string_view::npos; at = text.find("![", at + 2)) {
    if (code_range_at(code, at)) continue;
    const std::size_t alt_begin = at + 2;
    const std::size_t alt_end = text.find_first_of("[]\n", alt_begin);
    if (alt_end == std::string_view::npos || text[alt_end] != ']') continue;
    std::string_view label = text.substr(alt_begin, alt_end - alt_begin);
    const std::size_t next = alt_end + 1;
    if (next < text.size() && text[next] == '(') continue;  // an inline image
    if (next < text.size() && text[next] == '[') {
      const std::size_t close = text.find_first_of("[]\n", next + 1);
      // "![alt][label]" takes the second label. For "![label][]" the "]" stands right at next + 1,
      // so the first label is kept.
      if (close != std::string_view::npos && text[close] == ']' && close > next + 1) {
        label = text.substr(next + 1, close - next - 1);
      }
    }
    if (!trim_whitespace(label).empty()) keys.push_back(markdown_reference_key(label));
  }
  return keys;
}

}  // namespace ostrel::infra
