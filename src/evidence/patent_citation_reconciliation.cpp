/*
 * Walks an answer line by line and puts the best marker of a patent right behind its mention. Each
 * line is first checked for being in a sources section or a patent table, then matched against the
 * patent numbers of the citation context. A line with exactly one known patent goes through marker
 * choice, anchor search and segment cleaning; a line that cannot be settled loses its markers and
 * adds a diagnostic. Whether a line is in a sources section or a table depends on the lines before
 * it, so they must be handled in order.
 */
#include "evidence/patent_citation_reconciliation.hpp"

#include <algorithm>
#include <optional>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "evidence/identity_keys.hpp"
#include "evidence/markdown_table_rows.hpp"
#include "evidence/patent_anchor.hpp"
#include "evidence/patent_citation_context.hpp"
#include "evidence/patent_source_identity.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::size_t reconciliation_diagnostic_chars = 160;

// The ids that `keep` accepts, joined by ",".
std::string reconciliation_joined_ids(const std::vector<std::string>& ids, const auto& keep) {
  std::string joined;
  for (const std::string& id : ids) {
    if (!keep(id)) continue;
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  return joined;
}

// The one marker of the patent's candidates whose citation support ranks best
// on its own (fetched excerpt before search record); none on a tie.
std::optional<std::string> reconciliation_winning_marker(const std::vector<PatentMarkerCandidate>& candidates) {
  // Candidates without support, or whose support has no priority, do not compete and cannot cause
  // a tie. The order differs from primary_patent_marker_for_use: where one card is a fetched
  // excerpt and the other a search record, and neither brings its own support, the excerpt wins
  // here with 0 against 1, while that function picks the search record.
  std::optional<int> best;
  const PatentMarkerCandidate* winner = nullptr;
  bool tied = false;
  for (const PatentMarkerCandidate& candidate : candidates) {
    if (!candidate.citation_support) continue;
    const CitationSupport& support = *candidate.citation_support;
    const std::optional<std::string_view> kind =
        support.evidence_kind ? std::optional<std::string_view>(*support.evidence_kind) : std::nullopt;
    const auto priority = citation_support_priority(kind, support.locator);
    if (!priority) continue;
    if (!best || *priority < *best) {
      best = priority;
      winner = &candidate;
      tied = false;
    } else if (*priority == *best) {
      tied = true;
    }
  }
  if (!winner || tied) return std::nullopt;
  return winner->marker;
}

// Only runs of the space character shrink; tabs stay as they are.
std::string reconciliation_collapsed_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' || !out.ends_with(' ')) out += c;
  return out;
}

// The text behind a patent mention without the markers of other patents, and
// at its start only the groups of known sources that cite no patent.
std::string reconciliation_cleaned_segment(std::string_view segment, const PatentCitationContext& context) {
  const auto not_patent = [&](const std::string& id) { return !context.patent_markers.contains(id); };
  const auto known_not_patent = [&](const std::string& id) {
    return context.known_markers.contains(id) && not_patent(id);
  };
  std::string cleaned;
  std::size_t pos = 0;
  // First pass, over the whole segment: patent markers go, including the chosen one, which the
  // caller writes anew before the segment. With S1 citing a patent, "[S1,S2]" becomes "[S2]".
  // Unknown ids survive this pass.
  for (const infra::RegexMatch& match : CITATION_MARKER_RE().find_all(segment)) {
    cleaned.append(segment.substr(pos, match.begin() - pos));
    pos = match.end();
    const std::string kept = reconciliation_joined_ids(normalize_source_marker_ids(match.group(0)), not_patent);
    if (!kept.empty()) cleaned += "[" + kept + "]";
  }
  cleaned.append(segment.substr(pos));
  // Removing a marker can leave double spaces or an empty "()" behind, so both are tidied once all
  // groups are done.
  cleaned = EMPTY_PARENS_RE().replace_all(reconciliation_collapsed_spaces(cleaned), "");

  std::string out;
  std::string_view rest = cleaned;
  // Second pass, over the groups at the very start, which would stand directly behind the new
  // marker. Unknown ids are dropped here, and a dropped group takes the space before it along.
  // With S2 known and S9 unknown, " [S2] [S9] text" becomes " [S2] text". The first thing that is
  // not a marker group ends the loop, and the rest is copied unchanged.
  while (true) {
    const std::string_view body = infra::trim_whitespace_start(rest);
    const auto group = CITATION_MARKER_RE().find(body);
    if (!group || group->begin() != 0) {
      out.append(rest);
      break;
    }
    const std::string kept = reconciliation_joined_ids(normalize_source_marker_ids(group->group(0)), known_not_patent);
    if (!kept.empty()) {
      out.append(rest.substr(0, rest.size() - body.size()));
      out += "[" + kept + "]";
    }
    rest = body.substr(group->end());
  }
  return out;
}

// Every marker in the label counts, whatever it cites, because none may stay there. Behind the
// mention only patent markers count, so a citation of another source does not make a line need
// repair.
PatentLineMarkerState reconciliation_marker_state(std::string_view line, const PatentAnchor& anchor,
                                                  const PatentCitationContext& context) {
  PatentLineMarkerState state;
  if (anchor.link) state.label_markers = source_marker_ids_in_text(anchor.link->label);
  state.markers = state.label_markers;
  for (std::string& id : source_marker_ids_in_text(line.substr(anchor.end, anchor.segment_end - anchor.end)))
    if (context.patent_markers.contains(id)) state.markers.push_back(std::move(id));
  return state;
}

std::string reconciliation_rebuilt_link(const MarkdownLinkSpan& link, std::string_view number) {
  std::string label = normalize_markdown_link_label(strip_source_markers(link.label));
  // A label made of markers alone is empty once they are stripped; the patent number then keeps
  // the link readable.
  if (label.empty()) label = number;
  std::string url(infra::trim_whitespace(link.url));
  // Relative paths and other schemes are only trimmed.
  if (url.size() > 3 && url.starts_with("http")) url = normalize_ostrel_patent_url(url);
  return "[" + label + "](" + url + ")";
}

// The line with the mention followed by " [marker]" and its segment cleaned;
// the line as it is when it needs nothing or names the patent only in a url.
std::string reconciliation_repaired_line(std::string_view line, std::string_view number, const std::string& marker,
                                         const PatentCitationContext& context) {
  const auto anchor = find_patent_anchor(line, number);
  if (!anchor) return std::string(line);
  const PatentLineMarkerState state = reconciliation_marker_state(line, *anchor, context);
  // Already in the wanted form: no marker in the label, and the chosen one as the only patent
  // marker behind the mention. Leaving here keeps the line's spacing untouched and keeps it out of
  // the repair count.
  if (state.label_markers.empty() && state.markers == std::vector<std::string>{marker}) return std::string(line);

  const std::string suffix = format_source_marker_suffix({marker});
  const std::string cleaned =
      reconciliation_cleaned_segment(line.substr(anchor->end, anchor->segment_end - anchor->end), context);
  std::string out;
  if (anchor->link) {
    out.append(line.substr(0, anchor->link->start));
    out += reconciliation_rebuilt_link(*anchor->link, number);
  } else {
    out.append(line.substr(0, anchor->end));
  }
  out += suffix;
  out += cleaned;
  // Text behind the mention's segment is copied as it stands, markers included.
  out.append(line.substr(anchor->segment_end));
  return out;
}

}  // namespace

PatentCitationReconciliation reconcile_patent_citations(std::string_view text, const std::vector<EvidenceCard>& cards) {
  PatentCitationReconciliation result{.text = std::string(text)};
  if (infra::is_all_whitespace(text)) return result;
  const PatentCitationContext context = build_patent_citation_context(cards);
  if (context.patent_numbers.empty()) return result;

  std::vector<std::string> output;
  bool in_sources = false;
  bool in_patent_table = false;
  for (std::string_view line : infra::split_lines_without_cr(text)) {
    // Once a sources heading is seen, this holds to the end of the text; a later heading does not
    // switch repairs back on.
    if (in_sources || SOURCES_SECTION_HEADING_RE().search(line)) {
      in_sources = true;
      output.emplace_back(line);
      continue;
    }
    const bool table_row = is_markdown_table_row(line);
    // A header row naming a patent column starts the table, and the rows directly below belong to
    // it. The first line that is not a table row ends it.
    if ((in_patent_table && table_row) || (table_row && patent_column_index_from_header_row(line))) {
      in_patent_table = true;
      output.emplace_back(line);
      continue;
    }
    in_patent_table = false;

    // Patent numbers are normalised to upper case already.
    const std::string upper_line = infra::ascii_uppercase(line);
    std::vector<const std::string*> matches;
    for (const std::string& number : context.patent_numbers)
      if (find_upper_patent_token_span(upper_line, number)) matches.push_back(&number);
    if (matches.empty()) {
      output.emplace_back(line);
      continue;
    }
    // With two patents in one line, nothing tells which marker belongs to which, so all of them
    // go.
    if (matches.size() > 1) {
      output.push_back(strip_source_markers(line));
      result.diagnostics.push_back(
          fmt::format("ambiguous_patents_in_line: {}", infra::truncate_chars(line, reconciliation_diagnostic_chars)));
      continue;
    }
    const std::string& number = *matches.front();
    // at() cannot throw here: patent_numbers are the keys of markers_by_patent, and each of these
    // has at least one candidate.
    const auto marker = reconciliation_winning_marker(context.candidates_by_patent.at(number));
    if (!marker) {
      output.push_back(strip_source_markers(line));
      // Two search records S1 and S2 for the same patent tie, for example, and are reported as
      // "candidates=S1,S2".
      result.diagnostics.push_back(fmt::format("non_unique_marker_for_patent {} (candidates={})", number,
                                               fmt::join(context.markers_by_patent.at(number), ",")));
      continue;
    }
    std::string repaired = reconciliation_repaired_line(line, number, *marker, context);
    // Lines that only lost their markers above are reported but not counted as repaired.
    if (repaired != line) ++result.repaired_lines;
    output.push_back(std::move(repaired));
  }

  result.text.clear();
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (i > 0) result.text += '\n';
    result.text += output[i];
  }
  return result;
}

}  // namespace ostrel::evidence
