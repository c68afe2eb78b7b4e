/*
 * Finds inline links in one left-to-right scan and offers the white-space clean-up for their
 * labels. The scan first pairs all brackets and all parentheses separately, then looks up the
 * closers it needs, so no stretch of text is searched again for each opener. Spans never overlap,
 * because the scan resumes behind each link it records.
 */
#include "evidence/markdown_link_spans.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::size_t link_span_none = std::string_view::npos;

// For each opening delimiter, the position of its balancing closer (none for
// one left open); a closer with nothing open is ignored. Pairing with a stack
// finds the same closer as counting depth forward from the opener, in one pass.
std::vector<std::size_t> link_span_closers(std::string_view text, char open, char close) {
  std::vector<std::size_t> closers(text.size(), link_span_none);
  std::vector<std::size_t> open_at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == open) {
      open_at.push_back(i);
    } else if (text[i] == close && !open_at.empty()) {
      // The innermost open delimiter takes the closer: in "[a [b](u)" the only "]" pairs with the
      // second "[", and the first stays open.
      closers[open_at.back()] = i;
      open_at.pop_back();
    }
  }
  return closers;
}

}  // namespace

std::string compact_whitespace_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = infra::utf8_char_length(text, pos);
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(text, pos))) {
      gap = true;
    } else {
      // The space is written only once another word follows, so white space at either end leaves
      // nothing behind: "  a \n b " becomes "a b".
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::string normalize_markdown_link_label(std::string_view label) {
  // The trimmed view points into a temporary, which lives until the copy is made in this same
  // expression; storing the view first would leave it dangling.
  return std::string(infra::trim_whitespace(compact_whitespace_text(label)));
}

std::vector<MarkdownLinkSpan> find_markdown_link_spans(std::string_view text) {
  std::vector<MarkdownLinkSpan> spans;
  if (text.find('[') == std::string_view::npos) return spans;
  const std::vector<std::size_t> bracket_closers = link_span_closers(text, '[', ']');
  const std::vector<std::size_t> paren_closers = link_span_closers(text, '(', ')');
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '[' || bracket_closers[i] == link_span_none) {
      ++i;
      continue;
    }
    const std::size_t label_end = bracket_closers[i];
    const std::size_t paren = label_end + 1;
    if (paren >= text.size() || text[paren] != '(' || paren_closers[paren] == link_span_none) {
      // Moves on by one byte, not past the label, so a link nested in plain brackets is still
      // found, as in "[see [b](u)]".
      ++i;
      continue;
    }
    const std::size_t url_end = paren_closers[paren];
    spans.push_back({.label = std::string(text.substr(i + 1, label_end - i - 1)),
                     .url = std::string(text.substr(paren + 1, url_end - paren - 1)),
                     .start = i,
                     .end = url_end + 1});
    i = url_end + 1;
  }
  return spans;
}

}  // namespace ostrel::evidence
