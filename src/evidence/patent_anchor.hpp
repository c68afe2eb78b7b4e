#pragma once
// Where a patent number is mentioned in one answer line: as the label of a
// Markdown link or as a bare token, and how far the text that belongs to the
// mention (its markers, a few words) reaches. Offsets are bytes into the line.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "evidence/markdown_link_spans.hpp"

namespace ostrel::evidence {

struct PatentAnchor {
  std::optional<MarkdownLinkSpan> link;  // the link whose label names the patent
  std::size_t start = 0;                 // the whole link, or the token
  std::size_t end = 0;
  std::size_t segment_end = 0;  // never before `end`

  bool operator==(const PatentAnchor&) const = default;
};

// The first occurrence of `number` (ASCII case ignored) touched on neither side
// by an ASCII letter or digit: its start and end.
std::optional<std::pair<std::size_t, std::size_t>> find_patent_token_span(std::string_view line,
                                                                          std::string_view number);
// The same search in a line already ASCII-upper-cased, for an upper-case
// number, without copying either: a line tested against many numbers.
std::optional<std::pair<std::size_t, std::size_t>> find_upper_patent_token_span(std::string_view upper_line,
                                                                                std::string_view upper_number);

// The line's length, or earlier the next link, the next patent-like token or,
// in a table row, the next pipe after `from`.
std::size_t find_patent_anchor_segment_end(std::string_view line, std::size_t from);

// The first link whose label names the patent, else its first bounded token
// outside every link's url; a number named only inside a url is no anchor, so
// nothing is ever written between a link's parentheses.
std::optional<PatentAnchor> find_patent_anchor(std::string_view line, std::string_view number);

}  // namespace ostrel::evidence
