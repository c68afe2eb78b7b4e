// The text functions under the patent repairs of an answer: Markdown link
// spans, bounded patent tokens and anchors, table rows and the patent column,
// and the patent view of the source cards (URL index, primary marker).
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "evidence/markdown_link_spans.hpp"
#include "evidence/markdown_table_rows.hpp"
#include "evidence/patent_anchor.hpp"
#include "evidence/patent_citation_context.hpp"
#include "evidence/patent_cards_fixture.hpp"

namespace ostrel::evidence {
namespace {

using std::nullopt;
using Span = std::pair<std::size_t, std::size_t>;

// Exercises the text helpers from the smallest up: link spans and bounded patent tokens first,
// then the anchors that combine both, then table rows and their patent column. The last three
// tests turn to the cards, from which come one URL for each patent, the markers and candidates for
// each patent, and finally the single marker to cite. Positions are byte offsets into UTF-8 text
// with the end excluded, so a Chinese character counts as three.
struct LinkSpanCase {
  std::string text;
  std::vector<MarkdownLinkSpan> spans;
};

TEST(PatentAnswerText, MarkdownLinkSpans) {
  // A span runs from the opening bracket to just past the closing parenthesis, without the "!" of
  // an image. Parentheses are balanced inside the URL, so "Foo_(bar)" stays whole and that link
  // ends at 30. In the last row the label part takes 21 bytes and the URL part 15, which gives 36.
  const std::vector<LinkSpanCase> cases = {
      {"see [US1234567](https://x/a) now", {{"US1234567", "https://x/a", 4, 28}}},
      {"[a [b] c](u)", {{"a [b] c", "u", 0, 12}}},
      {"[w](https://en.wiki/Foo_(bar)) x", {{"w", "https://en.wiki/Foo_(bar)", 0, 30}}},
      {"[a] (u)", {}},
      {"[a](u", {}},
      {"[a]()", {{"a", "", 0, 5}}},
      {"[a](", {}},
      {"[", {}},
      {"![img](p.png)", {{"img", "p.png", 1, 13}}},
      // The bracket left open is passed over one byte on, so the link inside it is found.
      {"[x [y](u)", {{"y", "u", 3, 9}}},
      {"[one](1) and [two](2)", {{"one", "1", 0, 8}, {"two", "2", 13, 21}}},
      // A closer with nothing open and a parenthesis opened inside the label do not matter.
      {"] [a(b](c) d)", {{"a(b", "c", 2, 10}}},
      {"[专利 CN110000000A](https://x/专)", {{"专利 CN110000000A", "https://x/专", 0, 36}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_markdown_link_spans(c.text), c.spans);
  }
}

TEST(PatentAnswerText, CompactedWhiteSpaceAndLabels) {
  // The ideographic space counts as white space like the tab and line break, and a mixed run
  // becomes one plain space.
  EXPECT_EQ(compact_whitespace_text("  a \t b\n\u3000c  "), "a b c");
  EXPECT_EQ(compact_whitespace_text(""), "");
  EXPECT_EQ(compact_whitespace_text("\u00a0 \u2003"), "");
  // The parts of the number are not joined: one space stays between them.
  EXPECT_EQ(normalize_markdown_link_label(" US 1234567\n B2 "), "US 1234567 B2");
}

TEST(PatentAnswerText, BoundedPatentTokens) {
  // A hit counts only when no ASCII letter or digit touches it, so "US1234567" is not found inside
  // "US1234567B2". Chinese characters may touch it: after two of them the token starts at byte 6.
  // Case is ignored on either side, and an empty line or number finds nothing.
  const std::vector<std::tuple<std::string, std::string, std::optional<Span>>> cases = {
      {"US1234567", "US1234567", Span{0, 9}},
      {"see US1234567, and", "US1234567", Span{4, 13}},
      {"(US1234567)", "US1234567", Span{1, 10}},
      {"us1234567 in lower case", "US1234567", Span{0, 9}},
      {"US1234567", "us1234567", Span{0, 9}},
      {"专利US1234567的", "US1234567", Span{6, 15}},
      {"US1234567B2", "US1234567", nullopt},
      {"XUS1234567", "US1234567", nullopt},
      {"US12345678", "US1234567", nullopt},
      // A rejected hit does not hide a later bounded one.
      {"US1234567B2 and US1234567", "US1234567", Span{16, 25}},
      {"", "US1234567", nullopt},
      {"US1234567", "", nullopt},
  };
  for (const auto& [line, number, span] : cases) {
    SCOPED_TRACE(line + " / " + number);
    EXPECT_EQ(find_patent_token_span(line, number), span);
  }
}

TEST(PatentAnswerText, AnchorsAndTheirSegments) {
  // A bare token: the segment runs to the next link or patent-like token.
  const std::string line = "US1234567B2 [S1] strong EP7654321A1 [S2]";
  // The segment is the stretch of text whose markers belong to this patent.
  auto anchor = find_patent_anchor(line, "US1234567B2");
  ASSERT_TRUE(anchor);
  EXPECT_FALSE(anchor->link);
  EXPECT_EQ(anchor->start, 0u);
  EXPECT_EQ(anchor->end, 11u);
  // EP7654321A1 starts at byte 24, so [S1] falls inside the segment and [S2] outside it.
  EXPECT_EQ(anchor->segment_end, 24u);

  // A link whose label names the patent wins over an earlier bare token.
  const std::string linked = "US1234567B2 as [see us1234567b2 [S4]](https://p/1) note [x](y)";
  // The label is matched without regard to case and may hold a bracketed marker of its own. The
  // link covers bytes 15 to 50, and the segment ends at 56, where the next link opens.
  anchor = find_patent_anchor(linked, "US1234567B2");
  ASSERT_TRUE(anchor && anchor->link);
  EXPECT_EQ(anchor->start, 15u);
  EXPECT_EQ(anchor->end, 50u);
  EXPECT_EQ(anchor->segment_end, 56u);

  // In a table row the segment stops at the next pipe.
  const std::string row = "| US1234567B2 [S1] | other [S2] |";
  // The search starts at 13, just after the number, and the next pipe stands at 19, which keeps
  // the [S2] of the neighbouring cell out.
  EXPECT_EQ(find_patent_anchor_segment_end(row, 13), 19u);
  EXPECT_EQ(find_patent_anchor_segment_end("a | b", 0), 5u) << "one pipe makes no table row";
  // A start at the end of the line gives an empty segment.
  EXPECT_EQ(find_patent_anchor_segment_end("abc", 3), 3u);

  // A number named only inside a url is no anchor; a bare mention after the link is.
  EXPECT_FALSE(find_patent_anchor("[page](https://p/US1234567B2) [S1]", "US1234567B2"));
  anchor = find_patent_anchor("[page](https://p/US1234567B2) and US1234567B2", "US1234567B2");
  ASSERT_TRUE(anchor);
  EXPECT_FALSE(anchor->link);
  // The same number inside the URL begins at byte 17 and is passed over.
  EXPECT_EQ(anchor->start, 34u);
  EXPECT_FALSE(find_patent_anchor("US1234567B2X", "US1234567B2"));
}

TEST(PatentAnswerText, TableCellsAndSeparatorRows) {
  using Cells = std::optional<std::vector<std::string>>;
  // A row needs a leading pipe, blanks before it allowed, and a second pipe; the closing one is
  // optional. An empty cell is kept, so "| a || c |" has three cells and the column positions do
  // not shift.
  const std::vector<std::pair<std::string, Cells>> cases = {
      {"| a | b |", std::vector<std::string>{"a", "b"}},
      {"  |a|b", std::vector<std::string>{"a", "b"}},
      {"| a || c |", std::vector<std::string>{"a", "", "c"}},
      {"||", std::vector<std::string>{""}},
      {"| a", nullopt},
      {"a | b | c", nullopt},
      {"", nullopt},
  };
  for (const auto& [line, cells] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_markdown_table_cells(line), cells);
  }
  // Each cell needs at least three dashes in a row, with optional colons at the ends. Two dashes,
  // dashes with spaces between them or one cell of text make the whole row an ordinary one.
  const std::vector<std::pair<std::string, bool>> separators = {
      {"| --- | :---: | ---: |", true}, {"|:---|", true},  {"| --- | -- |", false}, {"| --- | x |", false},
      {"--- | ---", false},            {"", false},        {"| - - - |", false},    {"|----------|", true},
  };
  for (const auto& [line, separator] : separators) {
    SCOPED_TRACE(line);
    EXPECT_EQ(is_markdown_table_separator_row(line), separator);
  }
}

TEST(PatentAnswerText, PatentColumnOfAHeaderRow) {
  // The index counts cells from zero and the first matching cell wins, as the row with two
  // publication columns shows. Emphasis, code marks, case and spaces are ignored, but a hyphen or
  // the short form "No." does not match. The right words without pipes are no header row.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"| Title | Patent Number |", 1},
      {"| **Patent Number** | x |", 0},
      {"| # | `Publication Number` | Publication Number |", 1},
      {"| 序号 | 专利号 |", 1},
      {"| 专利编号 |", 0},
      {"| PATENTNUMBER(S) |", 0},
      {"| Patent No. | Title |", nullopt},
      {"| Patent-Number |", nullopt},
      {"Patent Number", nullopt},
      {"", nullopt},
  };
  for (const auto& [line, column] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(patent_column_index_from_header_row(line), column);
  }
}

TEST(PatentAnswerText, PatentNumberUrlIndex) {
  // The first two URLs are equal once their blanks are trimmed, so they count as one. The two for
  // US2222222B2 really differ.
  const std::vector<EvidenceCard> cards = {
      test::patent_source_card("S1", "US1111111B2", "search_record", "https://p/one"),
      test::patent_source_card("S2", "US1111111B2", "fetch_record", "  https://p/one "),
      test::patent_source_card("S3", "US2222222B2", "search_record", "https://p/two-a"),
      test::patent_source_card("S4", "US2222222B2", "fetch_excerpt", "https://p/two-b"),
      test::patent_source_card("S5", "US3333333B2", "search_record", "file:///tmp/x"),
      // Neither a web row nor a metric card gives a patent URL.
      EvidenceCard{.id = "S6", .source_type = "web", .url_or_path = "https://p/US4444444B2"},
      EvidenceCard{.id = "S7", .source_type = "patent", .url_or_path = "https://p/five",
                   .patent_number = "US5555555B2", .evidence_kind = "search_summary"},
  };
  // A patent with conflicting URLs keeps its key with no value, whereas US3333333B2, which has
  // only a file URL, gets no key at all. Callers can tell the two cases apart.
  const PatentNumberUrlIndex expected = {{"US1111111B2", "https://p/one"}, {"US2222222B2", nullopt}};
  EXPECT_EQ(build_patent_number_url_index(cards), expected);
  EXPECT_TRUE(build_patent_number_url_index({}).empty());
}

TEST(PatentAnswerText, CitationContextKeepsCardOrder) {
  // "s2" and "S2" become the same marker, so the third card repeats the first. The card without an
  // id cannot be cited, and the metric card is no source.
  const std::vector<EvidenceCard> cards = {
      test::patent_source_card("s2", "US2222222B2", "search_record"),
      test::patent_source_card("S1", "US1111111B2", "fetch_excerpt"),
      test::patent_source_card("S2", "US2222222B2", "fetch_record"),
      test::patent_source_card("S9", "US2222222B2", "fetch_excerpt"),
      test::patent_source_card("", "US3333333B2", "search_record"),
      test::web_source_card("S5"),
      EvidenceCard{.id = "S6", .source_type = "web", .source_id = "metric:search"},
  };
  const PatentCitationContext context = build_patent_citation_context(cards);
  // US1111111B2 comes first although a card of US2222222B2 leads the list, so this list does not
  // follow card order. US3333333B2 is missing because its card has no marker.
  EXPECT_EQ(context.patent_numbers, (std::vector<std::string>{"US1111111B2", "US2222222B2"}));
  EXPECT_EQ(context.markers_by_patent.at("US2222222B2"), (std::vector<std::string>{"S2", "S9"}));
  ASSERT_EQ(context.candidates_by_patent.at("US2222222B2").size(), 2u);
  // The candidate for S2 comes from the earlier card; the later fetch_record with the same marker
  // does not replace it.
  EXPECT_EQ(context.candidates_by_patent.at("US2222222B2")[0].evidence_kind, "search_record");
  EXPECT_EQ(context.patent_markers, (std::set<std::string>{"S1", "S2", "S9"}));
  // The web card S5 is a known marker but no patent marker, which lets callers keep it beside a
  // patent's own.
  EXPECT_EQ(context.known_markers, (std::set<std::string>{"S1", "S2", "S5", "S9"}));

  // Without patent metadata cards every citable card may name a patent.
  const PatentCitationContext loose = build_patent_citation_context(
      {EvidenceCard{.id = "S3", .source_type = "web", .source_title = "About CN110000000A"}});
  // The number is read from the title, since this card has no patent_number.
  EXPECT_EQ(loose.patent_numbers, (std::vector<std::string>{"CN110000000A"}));
}

TEST(PatentAnswerText, PrimaryMarkerRanksAndTies) {
  const auto candidate = [](std::string marker, std::optional<std::string> kind, std::string locator = "") {
    return PatentMarkerCandidate{.marker = std::move(marker), .locator = std::move(locator), .evidence_kind = kind};
  };
  using Candidates = std::vector<PatentMarkerCandidate>;
  // The evidence kind ranks a candidate, and where it is unset the locator does, both without
  // regard to case. A tie at the best rank gives no marker even when a lower candidate stands
  // alone, as with S3 behind two search records. In the first five rows the winner stands second,
  // so taking the first candidate would fail them.
  const std::vector<std::pair<Candidates, std::optional<std::string>>> cases = {
      {{candidate("S1", "fetch_excerpt"), candidate("S2", "SEARCH_RECORD")}, "S2"},
      {{candidate("S1", "fetch_excerpt"), candidate("S2", nullopt, "Search_Result")}, "S2"},
      {{candidate("S1", "fetch_excerpt"), candidate("S2", "fetch_record")}, "S2"},
      {{candidate("S1", "web_result"), candidate("S2", nullopt, "document")}, "S2"},
      {{candidate("S1", "web_result"), candidate("S2", "fetch_excerpt")}, "S2"},
      {{candidate("S1", "web_result")}, "S1"},
      {{candidate("S1", "search_record"), candidate("S2", "search_record"), candidate("S3", "fetch_excerpt")}, nullopt},
      {{candidate("S1", "web_result"), candidate("S2", nullopt)}, nullopt},
      {{}, nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(primary_patent_marker_for_use(cases[i].first), cases[i].second);
  }
}

}  // namespace
}  // namespace ostrel::evidence
