/*
 * Rewrites patent mentions in an answer into links to the URL the cards agree on, with the markers
 * behind the link. The table pass finds headers with a patent column and sends each body row
 * through PatentTableRewrite, which gathers issues and counts over all tables of the text. The
 * link pass copies the text between link spans and replaces the links whose label names a patent.
 * Both build their lookups from the cards on each call and share patent_link_target, so a missing
 * URL is handled and reported the same way.
 */
#include "evidence/patent_link_rewrites.hpp"

#include <algorithm>
#include <optional>

#include <fmt/core.h>

#include "evidence/card_predicates.hpp"
#include "evidence/identity_keys.hpp"
#include "evidence/markdown_link_spans.hpp"
#include "evidence/markdown_table_rows.hpp"
#include "evidence/patent_citation_context.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// The piece must not be empty: an empty one would be found at every round and the loop would not
// end.
std::string patent_link_without_all(std::string text, std::string_view piece) {
  for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
  return text;
}

// The text without markers, emphasis and backticks, white space compacted.
std::string patent_link_cleaned_text(std::string_view text) {
  // Only paired "**" and "__" go; a single asterisk or underscore stays in the text.
  std::string cleaned = CITATION_MARKER_RE().replace_all(text, "");
  cleaned = patent_link_without_all(std::move(cleaned), "**");
  cleaned = patent_link_without_all(std::move(cleaned), "__");
  cleaned = patent_link_without_all(std::move(cleaned), "`");
  return compact_whitespace_text(cleaned);
}

// Expects text that is already cleaned, so that a cell which needs both the text and the number is
// cleaned once. Upper-casing lets a number in small letters match, and the first match decides.
std::optional<std::string> patent_link_number_of_cleaned(std::string_view cleaned) {
  const std::string upper = infra::ascii_uppercase(cleaned);
  const auto match = FALLBACK_PATENT_TOKEN_RE().find(upper);
  if (!match) return std::nullopt;
  return normalize_patent_number(match->group(1));
}

// The normalised patent number a cell or label names.
std::optional<std::string> patent_link_number_in(std::string_view text) {
  return patent_link_number_of_cleaned(patent_link_cleaned_text(text));
}

std::vector<std::string> patent_link_sorted_issues(std::vector<std::string> issues) {
  // unique only drops neighbours that are equal, so the sort has to come first.
  std::ranges::sort(issues);
  const auto repeats = std::ranges::unique(issues);
  issues.erase(repeats.begin(), repeats.end());
  return issues;
}

// "[N](url)" with the suffix when the index has the patent's one URL, else
// "N" with the suffix and the missing URL recorded.
std::string patent_link_target(const std::string& number, const std::string& suffix, const PatentNumberUrlIndex& index,
                               std::vector<std::string>& issues) {
  // A patent not in the index and one whose cards disagree on the URL are treated alike: plain
  // number, one issue.
  if (const auto found = index.find(number); found != index.end() && found->second)
    return fmt::format("[{}]({}){}", number, *found->second, suffix);
  issues.push_back(fmt::format("patent_url_missing_for_{}", number));
  return number + suffix;
}

// Holds references, so the context and the index must outlive it. One instance serves all tables
// of a text, which is how issues and the count add up.
struct PatentTableRewrite {
  const PatentCitationContext& context;
  const PatentNumberUrlIndex& index;
  std::vector<std::string> issues;
  std::size_t updated = 0;

  std::string cell(const std::string& cell_text) {
    std::vector<std::string> existing;
    // Keeps only markers of known sources that cite no patent. The patent's own marker is chosen
    // afresh below, and unknown ids are lost.
    for (std::string& id : source_marker_ids_in_text(cell_text))
      if (context.known_markers.contains(id) && !context.patent_markers.contains(id)) existing.push_back(std::move(id));

    const std::string cleaned = patent_link_cleaned_text(cell_text);
    const auto number = patent_link_number_of_cleaned(cleaned);
    std::string rewritten = number ? rewritten_patent_cell(*number, existing) : cleaned;
    if (rewritten != cell_text) ++updated;
    return rewritten;
  }

  // A single listed marker is taken without ranking. With several, the best rank must be unique: a
  // search record S1 and an excerpt S2 give S1, while two search records give no marker and an
  // issue. The other sources' markers follow in either case.
  std::string rewritten_patent_cell(const std::string& number, const std::vector<std::string>& existing) {
    const auto listed = context.markers_by_patent.find(number);
    std::optional<std::string> chosen;
    if (listed != context.markers_by_patent.end() && listed->second.size() == 1) {
      chosen = listed->second.front();
    } else if (const auto candidates = context.candidates_by_patent.find(number);
               candidates != context.candidates_by_patent.end()) {
      chosen = primary_patent_marker_for_use(candidates->second);
    }
    std::vector<std::string> markers;
    if (chosen) markers.push_back(*chosen);
    for (const std::string& id : existing)
      if (std::ranges::find(markers, id) == markers.end()) markers.push_back(id);
    // A patent that the cards do not know raises no marker issue; it can still be reported for its
    // missing URL.
    if (!chosen && listed != context.markers_by_patent.end() && !listed->second.empty())
      issues.push_back(fmt::format("non_unique_marker_for_patent {} (table cell)", number));
    return patent_link_target(number, format_source_marker_suffix(markers), index, issues);
  }

  std::string row(std::string_view line, std::size_t column) {
    if (is_markdown_table_separator_row(line)) return std::string(line);
    auto cells = parse_markdown_table_cells(line);
    // A row too short to have the patent column is left alone, as there is no cell to rewrite.
    if (!cells || cells->size() <= column) return std::string(line);
    (*cells)[column] = cell((*cells)[column]);
    // The whole row is put together again, so the spacing around its cells can change even when
    // the patent cell does not and nothing is counted.
    std::string out = "| ";
    for (std::size_t i = 0; i < cells->size(); ++i) {
      if (i > 0) out += " | ";
      out += (*cells)[i];
    }
    out += " |";
    return out;
  }
};

// The label's trailing marker groups, in reading order, and what is left
// before them; nothing peeled when no group ends the label or nothing is left.
std::pair<std::string_view, std::vector<std::string>> patent_link_peeled_label(std::string_view label) {
  // Peels groups from the end, one per round, as long as the last match reaches the end of what is
  // left. "N [S1] [S2]" gives up S2, then S1, and leaves "N". The returned view points into the
  // caller's label, which must stay alive.
  std::string_view rest = infra::trim_whitespace_end(label);
  std::vector<std::vector<std::string>> groups;
  while (!rest.empty()) {
    const auto matches = CITATION_MARKER_RE().find_all(rest);
    if (matches.empty() || matches.back().end() != rest.size()) break;
    std::vector<std::string> ids = normalize_source_marker_ids(matches.back().group(0));
    if (ids.empty()) break;
    groups.push_back(std::move(ids));
    rest = infra::trim_whitespace_end(rest.substr(0, matches.back().begin()));
  }
  // A label of markers alone is returned whole, since peeling would leave no text to name a
  // patent.
  if (groups.empty() || rest.empty()) return {label, {}};
  std::vector<std::string> markers;
  // The groups were found back to front; walking them in reverse restores the reading order.
  for (auto group = groups.rbegin(); group != groups.rend(); ++group)
    markers.insert(markers.end(), group->begin(), group->end());
  return {rest, std::move(markers)};
}

}  // namespace

PatentLinkRewriteOutcome rewrite_patent_metadata_table_links(std::string_view text,
                                                             const std::vector<EvidenceCard>& cards) {
  const PatentNumberUrlIndex index = build_patent_number_url_index(cards);
  const PatentCitationContext context = build_patent_citation_context(cards);
  PatentTableRewrite rewrite{.context = context, .index = index};

  const std::vector<std::string_view> lines = infra::split_lines_without_cr(text);
  std::vector<std::string> output;
  output.reserve(lines.size());
  bool found_table = false;
  for (std::size_t i = 0; i < lines.size();) {
    const auto column = patent_column_index_from_header_row(lines[i]);
    const std::string_view next = i + 1 < lines.size() ? lines[i + 1] : std::string_view();
    // The separator row is what makes a header count, so a lone row that mentions a patent column
    // is copied unchanged.
    if (!column || !is_markdown_table_separator_row(next)) {
      output.emplace_back(lines[i++]);
      continue;
    }
    found_table = true;
    output.emplace_back(lines[i]);
    output.emplace_back(next);
    // Stops at the first line that is not a table row without consuming it; the outer loop then
    // tests that line as a possible header.
    for (i += 2; i < lines.size() && is_markdown_table_row(lines[i]); ++i) output.push_back(rewrite.row(lines[i], *column));
  }
  // Returns the input itself rather than the joined lines, so its line breaks stay as they were.
  if (!found_table) return {.text = std::string(text)};

  PatentLinkRewriteOutcome outcome{.unresolved = patent_link_sorted_issues(std::move(rewrite.issues)),
                                   .updated = rewrite.updated};
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (i > 0) outcome.text += '\n';
    outcome.text += output[i];
  }
  return outcome;
}

PatentLinkRewriteOutcome rewrite_patent_markdown_links(std::string_view text, const std::vector<EvidenceCard>& cards) {
  const PatentNumberUrlIndex index = build_patent_number_url_index(cards);
  // Entries without a URL still count as content: if the cards only disagree, the pass goes on and
  // unwraps those patents' links to the plain number.
  if (index.empty()) return {.text = std::string(text)};

  PatentLinkRewriteOutcome outcome;
  std::vector<std::string> issues;
  std::size_t pos = 0;
  // Copying up to each span relies on the spans coming in text order without overlap.
  for (const MarkdownLinkSpan& span : find_markdown_link_spans(text)) {
    outcome.text.append(text.substr(pos, span.start - pos));
    pos = span.end;
    const std::string_view original = text.substr(span.start, span.end - span.start);
    // The label's markers move behind the new link, so "[N [S1]](old)" becomes "[N](url) [S1]".
    // They are not checked against the cards.
    const auto [label, markers] = patent_link_peeled_label(span.label);
    const auto number = patent_link_number_in(label);
    if (!number) {
      outcome.text.append(original);
      continue;
    }
    const std::string rewritten = patent_link_target(*number, format_source_marker_suffix(markers), index, issues);
    if (rewritten != original) ++outcome.updated;
    outcome.text += rewritten;
  }
  outcome.text.append(text.substr(pos));
  outcome.unresolved = patent_link_sorted_issues(std::move(issues));
  return outcome;
}

}  // namespace ostrel::evidence
