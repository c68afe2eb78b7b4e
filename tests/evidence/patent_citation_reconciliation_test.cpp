// Patent citation reconciliation of a final answer against its source cards:
// which lines are repaired, which are only stripped and reported, and which
// stay byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/patent_citation_reconciliation.hpp"
#include "evidence/patent_cards_fixture.hpp"

namespace ostrel::evidence {
namespace {

using Texts = std::vector<std::string>;

// US1234567B2 is cited by S2 alone, CN110000000A by S4; EP7654321A1 has two
// fetched excerpts of equal standing (S3, S6); S5 is a web page.
std::vector<EvidenceCard> reconciliation_cards() {
  return {test::patent_source_card("S2", "US1234567B2", "search_record", "https://p/us", "search_result"),
          test::patent_source_card("S4", "CN110000000A", "search_record", "https://p/cn", "search_result"),
          test::patent_source_card("S3", "EP7654321A1", "fetch_excerpt", "https://p/ep", "document"),
          test::patent_source_card("S6", "EP7654321A1", "fetch_excerpt", "https://p/ep", "document"),
          test::web_source_card("S5")};
}

// The white space a dropped marker leaves at the end of its segment stays
// (collapsed to one space), as it must where the segment ends before a link.
struct ReconciliationCase {
  std::string name;
  std::string text;
  std::string expected;
  Texts diagnostics;
  std::size_t repaired = 0;
};

TEST(PatentCitationReconciliation, LinesOfAnAnswer) {
  const std::vector<ReconciliationCase> cases = {
      {"already correct, web marker beside it", "- US1234567B2 [S2] is cited [S5].",
       "- US1234567B2 [S2] is cited [S5].", {}, 0},
      {"marker leaves the link label, other patent's marker dropped, web marker kept",
       "- [US1234567B2 [S4]](https://p/a) covers it [S4][S5]", "- [US1234567B2](https://p/a) [S2] covers it [S5]", {}, 1},
      {"a label of markers only becomes the number", "[[S4]  US1234567B2](https://p/a)",
       "[US1234567B2](https://p/a) [S2]", {}, 1},
      {"stale marker replaced", "US1234567B2 [S4] is older", "US1234567B2 [S2] is older", {}, 1},
      {"missing marker added", "CN110000000A is relevant.", "CN110000000A [S4] is relevant.", {}, 1},
      {"unknown marker dropped, grouped web marker kept", "US1234567B2 [S9, S5] (S2) ()",
       "US1234567B2 [S2] [S5] (S2) ", {}, 1},
      {"two known patents", "US1234567B2 and CN110000000A [S2] [S5]", "US1234567B2 and CN110000000A",
       {"ambiguous_patents_in_line: US1234567B2 and CN110000000A [S2] [S5]"}, 0},
      {"two fetch excerpts of equal priority", "EP7654321A1 claims a hinge [S3] [S5]", "EP7654321A1 claims a hinge",
       {"non_unique_marker_for_patent EP7654321A1 (candidates=S3,S6)"}, 0},
      {"a table row outside a patent table ends the segment at its pipe", "| US1234567B2 [S4] | note [S4] |",
       "| US1234567B2 [S2] | note [S4] |", {}, 1},
      {"patent tables are left to the table rewrite",
       "| Patent Number | Note |\n| --- | --- |\n| US1234567B2 [S4] | x |\n\nUS1234567B2 [S4]",
       "| Patent Number | Note |\n| --- | --- |\n| US1234567B2 [S4] | x |\n\nUS1234567B2 [S2] ", {}, 1},
      {"lines after a sources heading", "Intro.\n## Sources\n- US1234567B2 [S4]\n- CN110000000A and US1234567B2",
       "Intro.\n## Sources\n- US1234567B2 [S4]\n- CN110000000A and US1234567B2", {}, 0},
      {"a patent named only in a url", "See [the page](https://p/US1234567B2) [S4]",
       "See [the page](https://p/US1234567B2) [S4]", {}, 0},
      {"spaces between letters and digits name no patent", "US 1234567 B2 [S4]", "US 1234567 B2 [S4]", {}, 0},
      {"kind code touching the number", "US1234567B23 [S4]", "US1234567B23 [S4]", {}, 0},
      {"next to CJK text", "专利US1234567B2[S4]的权利要求", "专利US1234567B2 [S2]的权利要求", {}, 1},
      {"line endings", "US1234567B2 [S2]\r\nok\r\n", "US1234567B2 [S2]\nok", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PatentCitationReconciliation result = reconcile_patent_citations(c.text, reconciliation_cards());
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.diagnostics, c.diagnostics);
    EXPECT_EQ(result.repaired_lines, c.repaired);
  }
}

TEST(PatentCitationReconciliation, NothingToDo) {
  const std::vector<EvidenceCard> web_only = {test::web_source_card("S1")};
  const std::vector<EvidenceCard> unnumbered = {test::patent_source_card("", "US1234567B2", "search_record")};
  for (const auto& [text, cards] : std::vector<std::pair<std::string, std::vector<EvidenceCard>>>{
           {"", reconciliation_cards()},
           {" \r\n\t", reconciliation_cards()},
           {"US1234567B2 [S4]\r\n", {}},
           {"US1234567B2 [S4]\r\n", unnumbered},
       }) {
    SCOPED_TRACE(text);
    const PatentCitationReconciliation result = reconcile_patent_citations(text, cards);
    EXPECT_EQ(result.text, text);
    EXPECT_TRUE(result.diagnostics.empty());
    EXPECT_EQ(result.repaired_lines, 0u);
  }
  // A web card's title may name a patent when no patent record exists; it is then that patent's marker.
  EvidenceCard page = test::web_source_card("S1");
  page.source_title = "About US1234567B2";
  page.locator = "search_result";
  EXPECT_EQ(reconcile_patent_citations("US1234567B2 [S7]", {page}).text, "US1234567B2 [S1]");
}

TEST(PatentCitationReconciliation, AmbiguousLineIsCutInTheDiagnostic) {
  const std::string line = "US1234567B2 and CN110000000A " + std::string(200, 'x');
  const PatentCitationReconciliation result = reconcile_patent_citations(line, reconciliation_cards());
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0], "ambiguous_patents_in_line: " + line.substr(0, 160) + "...");
  EXPECT_EQ(result.text, line);
}

}  // namespace
}  // namespace ostrel::evidence
