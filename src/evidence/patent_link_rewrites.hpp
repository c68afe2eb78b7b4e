#pragma once
// Two rewrites of a final answer from its active source cards, so that each
// patent points to the URL its cards give and carries its marker: the
// patent-number cells of patent tables, and Markdown links whose label names
// a patent. Neither fails; what they cannot settle is returned as issue texts
// ("patent_url_missing_for_<number>", "non_unique_marker_for_patent <number>
// (table cell)"), sorted by bytes without repeats. Pure functions.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"

namespace ostrel::evidence {

struct PatentLinkRewriteOutcome {
  std::string text;
  std::vector<std::string> unresolved;
  std::size_t updated = 0;  // cells or links that came out different

  bool operator==(const PatentLinkRewriteOutcome&) const = default;
};

// In every table whose header names a patent-number column and is followed by
// a separator row, each body row's patent cell becomes "[N](url) [S#]" (or
// "N [S#]" without a single URL): the patent's marker first, then markers of
// other known sources the cell had. A cell naming no patent is only cleaned.
// A text without such a table comes back as given; otherwise its lines are
// joined with '\n' ("\r\n" becomes "\n", a final break goes).
PatentLinkRewriteOutcome rewrite_patent_metadata_table_links(std::string_view text,
                                                             const std::vector<EvidenceCard>& cards);

// Every link whose label names a patent shows the number alone, its trailing
// label markers moved behind it, and points to the cards' one URL; without
// such a URL it is unwrapped to the number. With no patent URL at all the text
// comes back as given.
PatentLinkRewriteOutcome rewrite_patent_markdown_links(std::string_view text, const std::vector<EvidenceCard>& cards);

}  // namespace ostrel::evidence
