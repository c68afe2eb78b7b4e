// The patent table and patent link rewrites of a final answer: the cell and
// link forms they produce from the source cards, and the issues they report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/patent_cards_fixture.hpp"
#include "evidence/patent_link_rewrites.hpp"

namespace ostrel::evidence {
namespace {

using Texts = std::vector<std::string>;

// US1234567B2 has the one marker S5 and one URL; S3 cites another patent;
// EP7654321A1 has two search records with different URLs; S7 is a web page.
std::vector<EvidenceCard> rewrite_cards() {
  // The expected texts depend on how these cards differ. S1 and S2 are both search records for one
  // patent, so neither marker wins, and their two URLs leave no single link target. S3 is the only
  // card for its patent, so its marker and URL are used without a contest.
  return {test::patent_source_card("S5", "US1234567B2", "search_record", "https://p/us"),
          test::patent_source_card("S3", "CN110000000A", "fetch_record", "https://p/cn"),
          test::patent_source_card("S1", "EP7654321A1", "search_record", "https://p/ep-a"),
          test::patent_source_card("S2", "EP7654321A1", "search_record", "https://p/ep-b"),
          test::web_source_card("S7")};
}

// The expected outcome lists the rewritten text, the issues and a count, in that order. The count
// covers changed table cells or replaced links. A row whose spacing alone is tidied adds nothing,
// which is why the "unchanged cell" case expects 0 although its text differs.
struct RewriteCase {
  std::string name;
  std::string text;
  PatentLinkRewriteOutcome expected;
};

// It ends in a line break so that a case can append its first body row directly. The patent column
// comes first, so the first cell of each row is the one rewritten, while these two lines must come
// through unchanged.
const std::string header = "| Publication Number | Title |\n| --- | --- |\n";

// A patent cell is rebuilt as link, patent marker, then the markers worth keeping. In the first
// case S3 goes because it belongs to another patent and S9 because no card has it. S7 stays as a
// web source, and S5 is added from the patent's own card.
TEST(PatentLinkRewrites, PatentTableCells) {
  // Line ends are a side effect to watch. Once a table is found the text is joined again, so the
  // CR LF after the last row disappears, whereas texts without a table come back byte for byte,
  // final line break included. A number written with blanks, such as US 1234567 B2, is not taken
  // for a patent here and only loses its backticks.
  const std::vector<RewriteCase> cases = {
      {"stale patent marker and unknown marker dropped, web marker kept",
       header + "|us1234567b2 [S3] [S7] [S9]|x|",
       {header + "| [US1234567B2](https://p/us) [S5] [S7] | x |", {}, 1}},
      {"a cell naming no patent is only cleaned", header + "| **n/a** [S2] | y |\n| `US 1234567 B2` | z |",
       {header + "| n/a | y |\n| US 1234567 B2 | z |", {}, 2}},
      {"two URLs and no winning marker, reported once",
       header + "| EP7654321A1 [S1] | a |\n| __EP7654321A1__ | b |",
       {header + "| EP7654321A1 | a |\n| EP7654321A1 | b |",
        {"non_unique_marker_for_patent EP7654321A1 (table cell)", "patent_url_missing_for_EP7654321A1"}, 2}},
      {"an unchanged cell still gets the row rewritten", header + "|[US1234567B2](https://p/us) [S5]|x|",
       {header + "| [US1234567B2](https://p/us) [S5] | x |", {}, 0}},
      {"a blank line ends the table", header + "| CN110000000A | a |\n\n| CN110000000A | b |",
       {header + "| [CN110000000A](https://p/cn) [S3] | a |\n\n| CN110000000A | b |", {}, 1}},
      {"a line without pipes ends the table", header + "text\n| CN110000000A | b |",
       {header + "text\n| CN110000000A | b |", {}, 0}},
      {"separator rows and short rows in the body stay",
       "| Title | 专利号 |\n|---|:---:|\n| only |\n| --- | --- |\n| t | CN110000000A |\r\n",
       {"| Title | 专利号 |\n|---|:---:|\n| only |\n| --- | --- |\n| t | [CN110000000A](https://p/cn) [S3] |", {}, 1}},
      {"no separator row, no table", "| Patent Number |\n| US1234567B2 |\n",
       {"| Patent Number |\n| US1234567B2 |\n", {}, 0}},
      {"an abbreviated header starts no table", "| Patent No. |\n| --- |\n| US1234567B2 |",
       {"| Patent No. |\n| --- |\n| US1234567B2 |", {}, 0}},
      {"a text without tables", "Plain\r\ntext\n", {"Plain\r\ntext\n", {}, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewrite_patent_metadata_table_links(c.text, rewrite_cards()), c.expected);
  }
}

// When the cards give no URL, the two rewrites part ways. The table still normalises the number
// and adds its marker, but writes no link.
TEST(PatentLinkRewrites, PatentTableWithoutAnyUrl) {
  const std::vector<EvidenceCard> cards = {test::patent_source_card("S5", "US1234567B2", "search_record"),
                                           test::web_source_card("S7")};
  // The issues come out sorted, not in row order: JP is listed before US although the US row is
  // first. The JP cell has no card and does not change, so the count is 1.
  EXPECT_EQ(rewrite_patent_metadata_table_links(header + "| us1234567b2 [S7] | x |\n| JP2020123456A | y |", cards),
            (PatentLinkRewriteOutcome{header + "| US1234567B2 [S5] [S7] | x |\n| JP2020123456A | y |",
                                      {"patent_url_missing_for_JP2020123456A", "patent_url_missing_for_US1234567B2"},
                                      1}));
  // With no URL for any patent the link stays as it is and no issue is reported. Compare the case
  // below where other patents do have URLs: there a link without a target is unwrapped and
  // reported.
  EXPECT_EQ(rewrite_patent_markdown_links("[US1234567B2](x)", cards),
            (PatentLinkRewriteOutcome{"[US1234567B2](x)", {}, 0}));
}

// Markers taken out of a label are only reformatted, not checked against the patent. S1 stays
// behind the CN link although its card cites EP7654321A1, and s9 becomes [S9] although no card has
// that marker. A group such as [S7,s9] is split into one bracket per marker.
TEST(PatentLinkRewrites, PatentLinks) {
  // In the unwrapping case three links change, so the count is 3, but EP7654321A1 occurs twice and
  // is reported once.
  const std::vector<RewriteCase> cases = {
      {"trailing label markers move behind the link", "See [CN110000000A [S1]](some-url).",
       {"See [CN110000000A](https://p/cn) [S1].", {}, 1}},
      {"several trailing groups keep their order", "[CN110000000A [S3] [S7,s9]](u)",
       {"[CN110000000A](https://p/cn) [S3] [S7] [S9]", {}, 1}},
      {"the label becomes the number alone", "[see us1234567b2](old)", {"[US1234567B2](https://p/us)", {}, 1}},
      {"a label of markers only names no patent", "[[S4]](some-url)", {"[[S4]](some-url)", {}, 0}},
      {"an image link keeps its exclamation mark", "![US1234567B2](img.png)", {"![US1234567B2](https://p/us)", {}, 1}},
      {"already pointing at the cards' URL", "[US1234567B2](https://p/us) [S5]",
       {"[US1234567B2](https://p/us) [S5]", {}, 0}},
      {"no single URL unwraps the link",
       "[EP7654321A1 [S1][S2]](x) and [JP2020123456A](y), [EP7654321A1](z)",
       {"EP7654321A1 [S1] [S2] and JP2020123456A, EP7654321A1",
        {"patent_url_missing_for_EP7654321A1", "patent_url_missing_for_JP2020123456A"}, 3}},
      {"links naming no patent and text around them stay", "a [docs](https://d) b [US 1234567](c) ",
       {"a [docs](https://d) b [US 1234567](c) ", {}, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole outcome also catches a rewrite that gets the text right but miscounts or
    // reports a spurious issue.
    EXPECT_EQ(rewrite_patent_markdown_links(c.text, rewrite_cards()), c.expected);
  }
}

}  // namespace
}  // namespace ostrel::evidence
