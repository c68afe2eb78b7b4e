#pragma once
// Inline Markdown links as the answer rewrites see them: "[label](url)" with
// balanced brackets in the label and balanced parentheses in the url, the
// parenthesis right after the closing bracket. No escapes, no reference
// links; an image link's span starts at its bracket. Offsets are bytes and
// always fall on character boundaries (every delimiter is ASCII).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::evidence {

struct MarkdownLinkSpan {
  std::string label;  // between the brackets, as written
  std::string url;    // between the parentheses, as written
  std::size_t start = 0;  // the opening bracket
  std::size_t end = 0;    // just past the closing parenthesis

  bool operator==(const MarkdownLinkSpan&) const = default;
};

// The words of `text` (split at Unicode white space) joined by single spaces.
std::string compact_whitespace_text(std::string_view text);

std::string normalize_markdown_link_label(std::string_view label);

// In text order. A bracket or parenthesis left open is no link, and the scan
// goes on one byte after its opening bracket. Linear in the text's length.
std::vector<MarkdownLinkSpan> find_markdown_link_spans(std::string_view text);

}  // namespace ostrel::evidence
