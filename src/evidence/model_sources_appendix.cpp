/*
 * Separates a model's closing sections from its answer and turns source-list lines into normalized
 * keys that can be compared for equality. strip_model_authored_appendix_sections walks the answer
 * line by line, carrying the current section along, and collects the raw list lines.
 * parse_model_source_entry takes one such line: extract_model_source_line_parts splits label from
 * text, then independent extractors search that same text for url, title, patent number, locator,
 * type and id. A key that is not found stays unset and does not fail the line.
 */
#include "evidence/model_sources_appendix.hpp"

#include <array>

#include "evidence/card_predicates.hpp"
#include "evidence/identity_keys.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// The section the current line belongs to. Lines under `sources` are collected, those under
// `verification` and `search_traceability` are dropped, and those under `none` form the body.
enum class AppendixSection { none, sources, verification, search_traceability };

// Kept in lower case, since they are compared with a lowered entry.
constexpr std::array<std::string_view, 7> source_type_words = {"patent",       "paper",    "news",  "web",
                                                                "internal_doc", "artifact", "notice"};
// Tried in this order, so a locator wins over a query wherever each stands in the entry. Each must
// begin with a comma and a space, the two bytes cut off when the result is built.
constexpr std::array<std::string_view, 4> locator_separators = {", locator:", ", query:", ", keywords:", ", semantic:"};

// Unlike std::isalnum this depends on no locale and accepts negative char values; bytes of
// multi-byte characters count as neither letter nor digit.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Wider than is_title_quote: single quotes and backticks are stripped from the ends of a text too.
bool is_comparable_quote(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'`' || c == U'\u2018' || c == U'\u2019' || c == U'\u201C' || c == U'\u201D';
}

// Single quotes are left out, so an apostrophe inside a title does not end it.
bool is_title_quote(char32_t c) { return c == U'"' || c == U'\u201C' || c == U'\u201D'; }

// The first code point of `text` and its byte length.
std::pair<char32_t, std::size_t> first_char(std::string_view text) {
  // Callers check that `text` is not empty.
  return {infra::utf8_code_point_at(text, 0), infra::utf8_char_length(text, 0)};
}

// The start of the code point that ends at `end`.
std::size_t last_char_start(std::string_view text, std::size_t end) {
  // `end` must be above zero. The loop steps back over UTF-8 continuation bytes (10xxxxxx): for a
  // closing curly quote of three bytes it goes from the last byte to the first.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

std::string collapse_blank_line_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t breaks = 0;
  for (const char c : text) {
    // Counts line breaks in a row and keeps two, that is one blank line. A space between breaks
    // restarts the count, so a line holding spaces is not collapsed.
    breaks = c == '\n' ? breaks + 1 : 0;
    if (breaks <= 2) out += c;
  }
  return out;
}

// Compares single bytes, so `characters` must be ASCII.
std::string_view without_trailing(std::string_view text, std::string_view characters) {
  while (!text.empty() && characters.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> first_http_url(std::string_view entry) {
  auto match = HTTP_URL_RE().find(entry);
  if (!match) return std::nullopt;
  // The url pattern runs up to white space or ')', so the comma that separates list fields, or a
  // closing full stop, is still attached and is cut here.
  const std::string_view url = without_trailing(match->group(0), ".,");
  if (url.empty()) return std::nullopt;
  return url;
}

}  // namespace

// Steps by whole code points, so curly quotes are recognised as well as straight ones. Opening and
// closing quote need not be of the same kind, and the result is a view into `entry`.
std::optional<std::string_view> model_source_title_span(std::string_view entry) {
  for (std::size_t at = 0; at < entry.size(); at += infra::utf8_char_length(entry, at)) {
    if (!is_title_quote(infra::utf8_code_point_at(entry, at))) continue;
    const std::size_t open_end = at + infra::utf8_char_length(entry, at);
    for (std::size_t close = open_end; close < entry.size(); close += infra::utf8_char_length(entry, close))
      if (is_title_quote(infra::utf8_code_point_at(entry, close))) return entry.substr(open_end, close - open_end);
    return entry.substr(open_end);
  }
  return std::nullopt;
}

StrippedAppendix strip_model_authored_appendix_sections(std::string_view answer) {
  StrippedAppendix result;
  std::string body;
  AppendixSection section = AppendixSection::none;
  bool first = true;
  for (const std::string_view line : infra::split_lines_without_cr(answer)) {
    // The three headings are tested before the current section, so one appendix section can follow
    // another directly. The heading line itself goes neither to the body nor to the source lines.
    if (SOURCES_SECTION_HEADING_RE().search(line)) {
      section = AppendixSection::sources;
    } else if (VERIFICATION_SECTION_HEADING_RE().search(line)) {
      section = AppendixSection::verification;
    } else if (SEARCH_TRACEABILITY_SECTION_HEADING_RE().search(line)) {
      section = AppendixSection::search_traceability;
    } else if (section == AppendixSection::none || infra::trim_whitespace_start(line).starts_with('#')) {
      // Any other line starting with '#' closes an open section and is itself kept in the body, as
      // are the lines after it. A bold title without '#' does not close one.
      section = AppendixSection::none;
      // `first` rather than body.empty() decides on the line break, since a leading blank line
      // leaves the body empty.
      if (!first) body += '\n';
      body += line;
      first = false;
    } else if (section == AppendixSection::sources) {
      // Collected as written, blank lines included; parse_model_source_entry gives nothing for
      // those.
      result.source_lines.emplace_back(line);
    }
  }
  // Collapsed after joining, because cutting out a section brings the blank lines before and after
  // it together.
  result.body = std::string(infra::trim_whitespace(collapse_blank_line_runs(body)));
  return result;
}

std::optional<std::string> normalize_model_source_alias(std::string_view label) {
  std::string_view rest = infra::trim_whitespace(label);
  while (!rest.empty() && (rest.front() == '[' || rest.front() == ']')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == '[' || rest.back() == ']')) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  // Marker ids are recognised first, so the length and character limits below apply to other
  // labels.
  if (auto marker = normalize_source_marker_id(rest)) return marker;
  if (rest.size() > 32) return std::nullopt;
  for (const char c : rest)
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '/') return std::nullopt;
  std::string upper(rest);
  // One case for all, so that 'p2' in the body finds 'P2' of the list.
  for (char& c : upper) c = infra::ascii_upper(c);
  return upper;
}

std::optional<std::pair<std::string, std::string>> extract_model_source_line_parts(std::string_view line) {
  auto match = MODEL_SOURCE_LIST_ENTRY_RE().find(line);
  if (!match) return std::nullopt;
  auto alias = normalize_model_source_alias(match->group(1));
  if (!alias) return std::nullopt;
  const std::string_view entry = infra::trim_whitespace(match->group(2));
  if (entry.empty()) return std::nullopt;
  // The text is copied, so the result does not depend on `line` staying alive.
  return std::pair{std::move(*alias), std::string(entry)};
}

std::optional<std::pair<std::string, std::string>> parse_source_entry_source_type(std::string_view entry) {
  const std::string lowered = infra::ascii_lowercase(entry);
  for (const std::string_view word : source_type_words) {
    if (!std::string_view(lowered).starts_with(word)) continue;
    // The word must end here: 'newspaper' is not 'news', while 'web,' and 'web' alone both count.
    // Lowering ASCII keeps lengths, so the offset also holds in `entry`.
    if (lowered.size() > word.size() && is_ascii_alnum(lowered[word.size()])) continue;
    return std::pair{std::string(word), std::string(infra::trim_whitespace_start(entry.substr(word.size())))};
  }
  return std::nullopt;
}

std::string extract_locator_from_model_source_raw(std::string_view entry) {
  std::string_view text = entry;
  // The retrieval time and the comma before it are cut first, as the locator value runs to the end
  // of the text: ', locator: p. 3, retrieved_at: T' leaves 'p. 3'.
  if (const std::size_t at = text.rfind("retrieved_at:"); at != std::string_view::npos) {
    text = infra::trim_whitespace_end(text.substr(0, at));
    text = infra::trim_whitespace_end(without_trailing(text, ","));
  }
  for (const std::string_view separator : locator_separators) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) continue;
    std::string_view value = infra::trim_whitespace(text.substr(at + separator.size()));
    value = infra::trim_whitespace(without_trailing(value, ","));
    // An empty value falls through to the next separator.
    if (value.empty()) continue;
    // ", locator:" gives "locator: <value>".
    return std::string(separator.substr(2)) + " " + std::string(value);
  }
  // Also a signal to parse_model_source_entry, which then leaves the locator key unset.
  return std::string(model_authored_source_locator);
}

std::optional<std::string> normalize_comparable_text(std::string_view text) {
  // Quotes are stripped after white space, so spaces just inside the quotes remain; the loop below
  // drops them.
  std::string_view rest = infra::trim_whitespace(text);
  while (!rest.empty() && is_comparable_quote(first_char(rest).first)) rest.remove_prefix(first_char(rest).second);
  while (!rest.empty()) {
    const std::size_t start = last_char_start(rest, rest.size());
    if (!is_comparable_quote(infra::utf8_code_point_at(rest, start))) break;
    rest = rest.substr(0, start);
  }
  std::string out;
  // A run of white space is remembered and written before the next character, never at the start
  // or end: '“ Foo   Bar ”' becomes 'foo bar'.
  bool pending_space = false;
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t length = infra::utf8_char_length(rest, at);
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(rest, at))) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      for (std::size_t i = 0; i < length; ++i) out += infra::ascii_lower(rest[at + i]);
    }
    at += length;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool model_source_raw_is_tool_provenance(std::string_view entry) {
  const std::string_view text = infra::trim_whitespace(entry);
  if (text.starts_with("工具追溯:") || text.starts_with("ツール追跡:")) return true;
  const std::string lowered = infra::ascii_lowercase(text);
  if (lowered.starts_with("tool provenance:")) return true;
  // The bundle path alone is not enough; one of the two recovery references must appear with it.
  return lowered.find("@session/tool_bundles") != std::string::npos &&
         (lowered.find("recovery_ref=") != std::string::npos || lowered.find("recovery_entry_ref=") != std::string::npos);
}

std::optional<ParsedModelSourceEntry> parse_model_source_entry(std::string_view line) {
  auto parts = extract_model_source_line_parts(line);
  if (!parts) return std::nullopt;
  const std::string& entry = parts->second;
  ParsedModelSourceEntry parsed{.alias = std::move(parts->first)};
  if (auto url = first_http_url(entry)) parsed.url_key = normalize_url_key(*url);
  if (auto title = model_source_title_span(entry)) parsed.title_key = normalize_comparable_text(*title);
  // Searched in the whole entry, so a number standing in the title or the url counts too.
  if (auto token = FALLBACK_PATENT_TOKEN_RE().find(entry)) parsed.patent_number = normalize_patent_number(token->group(1));
  // The default locator must not become a key, or any two entries without a locator would seem to
  // agree.
  if (const std::string locator = extract_locator_from_model_source_raw(entry); locator != model_authored_source_locator)
    parsed.locator_key = normalize_comparable_text(locator);
  if (auto typed = parse_source_entry_source_type(entry)) {
    parsed.source_type = typed->first;
    const std::string_view after = typed->second;
    // The id reaches to the first comma, or to the end without one: 'patent US1234567B2, "Title"'
    // gives type 'patent' and id key 'us1234567b2'.
    const std::string_view id = infra::trim_whitespace(after.substr(0, after.find(',')));
    if (!id.empty() && !id.starts_with("http")) parsed.source_id_key = normalize_comparable_text(id);
  }
  return parsed;
}

// Needs a bullet or a number with a full stop before the bracket; group 1 is the label, group 2
// the text without outer white space. Labels of up to 64 characters match here, but
// normalize_model_source_alias may still refuse them.
const infra::Regex& MODEL_SOURCE_LIST_ENTRY_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(R"(^\s*(?:[-*+]|\d+\.)\s*\[([^\]\n]{1,64})\]\s*(.+?)\s*$)");
  return pattern;
}

// Matches when the title fills the line, so a sentence starting with the word is no heading. The
// '#' signs, the asterisks and the colon are all optional: a plain 'Verification:' counts.
const infra::Regex& VERIFICATION_SECTION_HEADING_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?i)^\s{0,3}(?:#{1,6}\s*)?(?:\*\*)?\s*(verification|验证|核验|検証)\s*(?:\*\*)?\s*[:：]?\s*$)");
  return pattern;
}

const infra::Regex& SEARCH_TRACEABILITY_SECTION_HEADING_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?i)^\s{0,3}(?:#{1,6}\s*)?(?:\*\*)?\s*(search traceability|search statistics|检索统计|检索追溯|検索統計|検索追跡)\s*(?:\*\*)?\s*[:：]?\s*$)");
  return pattern;
}

// Not consulted by strip_model_authored_appendix_sections.
const infra::Regex& DATA_SOURCE_SECTION_HEADING_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?i)^\s{0,3}(?:#{1,6}\s*)?(?:\*\*)?\s*(data sources?|data provenance|数据来源|数据源|資料ソース|データソース)\s*(?:\*\*)?\s*[:：]?\s*$)");
  return pattern;
}

// Stops before ')' so that the target of a Markdown link comes out without its closing
// parenthesis.
const infra::Regex& HTTP_URL_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(R"(https?://[^\s)]+)");
  return pattern;
}

}  // namespace ostrel::evidence
