/*
 * Finds where a line mentions a patent and how far the text tied to that mention reaches.
 * find_patent_anchor tries link labels first and bare tokens second, and both routes take their
 * reach from find_patent_anchor_segment_end. The token searches share patent_anchor_bounded_hit,
 * which compares bytes exactly and so needs line and number in upper case.
 */
#include "evidence/patent_anchor.hpp"

#include <algorithm>
#include <string>

#include "evidence/card_predicates.hpp"
#include "evidence/markdown_table_rows.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::evidence {

namespace {

// Bytes of non-ASCII characters are not included, so a number written directly against Chinese or
// Japanese text still counts as bounded.
bool patent_anchor_is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Upper-casing keeps every length, so offsets in `upper_line` are offsets in the line.
std::optional<std::pair<std::size_t, std::size_t>> patent_anchor_bounded_hit(std::string_view upper_line,
                                                                             std::string_view upper_number,
                                                                             std::size_t from) {
  // `upper_number` must not be empty: a hit of length zero would leave `from` in place and the
  // loop could run forever. The callers return early on empty input.
  while (from <= upper_line.size()) {
    const std::size_t hit = upper_line.find(upper_number, from);
    if (hit == std::string_view::npos) return std::nullopt;
    const std::size_t end = hit + upper_number.size();
    // Searching US1234567 in 'US12345678, US1234567', the hit at 0 fails because an 8 follows; the
    // search resumes at 9 and returns 12 to 21.
    const bool open_before = hit == 0 || !patent_anchor_is_alnum(upper_line[hit - 1]);
    const bool open_after = end == upper_line.size() || !patent_anchor_is_alnum(upper_line[end]);
    if (open_before && open_after) return std::pair{hit, end};
    from = end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_patent_token_span(std::string_view line,
                                                                          std::string_view number) {
  if (line.empty() || number.empty()) return std::nullopt;
  // The upper-cased copies live until the call returns, which is enough since the result holds
  // offsets and no views.
  return patent_anchor_bounded_hit(infra::ascii_uppercase(line), infra::ascii_uppercase(number), 0);
}

std::optional<std::pair<std::size_t, std::size_t>> find_upper_patent_token_span(std::string_view upper_line,
                                                                                std::string_view upper_number) {
  if (upper_line.empty() || upper_number.empty()) return std::nullopt;
  return patent_anchor_bounded_hit(upper_line, upper_number, 0);
}

std::size_t find_patent_anchor_segment_end(std::string_view line, std::size_t from) {
  std::size_t end = line.size();
  if (from >= line.size()) return end;
  // Positions found in `rest` count from `from`, hence the additions below; the nearest candidate
  // wins.
  const std::string_view rest = line.substr(from);
  if (const auto spans = find_markdown_link_spans(rest); !spans.empty()) end = std::min(end, from + spans.front().start);
  if (const auto token = FALLBACK_PATENT_TOKEN_RE().find(rest)) end = std::min(end, from + token->begin());
  // The whole line is tested, as the part after `from` may have lost its leading pipe.
  if (is_markdown_table_row(line))
    if (const std::size_t pipe = rest.find('|'); pipe != std::string_view::npos) end = std::min(end, from + pipe);
  return end;
}

std::optional<PatentAnchor> find_patent_anchor(std::string_view line, std::string_view number) {
  if (line.empty() || number.empty()) return std::nullopt;
  const std::vector<MarkdownLinkSpan> spans = find_markdown_link_spans(line);
  // Labels are checked across the whole line first, so a link later in the line wins over a bare
  // token before it.
  for (const MarkdownLinkSpan& span : spans) {
    const std::string label = normalize_markdown_link_label(span.label);
    if (label.empty() || !find_patent_token_span(label, number)) continue;
    return PatentAnchor{.link = span,
                        .start = span.start,
                        .end = span.end,
                        .segment_end = find_patent_anchor_segment_end(line, span.end)};
  }
  // Upper-cased once here, because the loop below may search the same line several times.
  const std::string upper_line = infra::ascii_uppercase(line);
  const std::string upper_number = infra::ascii_uppercase(number);
  std::size_t from = 0;
  while (const auto hit = patent_anchor_bounded_hit(upper_line, upper_number, from)) {
    // The url of a link runs from just past "](" to just before its closing parenthesis.
    const auto in_url = std::ranges::find_if(spans, [&](const MarkdownLinkSpan& span) {
      const std::size_t url_start = span.end - 1 - span.url.size();
      return hit->first >= url_start && hit->second <= span.end - 1;
    });
    if (in_url == spans.end())
      return PatentAnchor{.start = hit->first,
                          .end = hit->second,
                          .segment_end = find_patent_anchor_segment_end(line, hit->second)};
    from = hit->second;
  }
  return std::nullopt;
}

}  // namespace ostrel::evidence
