// The model's own appendix sections: what leaves the body, and how a
// sources-list line is read into comparable keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/model_sources_appendix.hpp"

namespace ostrel::evidence {
namespace {

using Lines = std::vector<std::string>;

// Takes an answer apart from the outside in. The first test splits the text into a body and raw
// source lines, the next separates such a line into label and entry text, and the third reads
// single parts of that text: type, locator, comparable form and the provenance check. The last
// test puts these parts together in one parsed entry, whose keys are lower-cased or trimmed so
// that they can be compared with a card.
TEST(ModelAppendixStripping, SectionsLeaveTheBodyUntilTheNextHeading) {
  struct Case {
    const char* name;
    const char* answer;
    const char* body;
    // The lines are expected untouched, including text that is no entry and the blank line before
    // the next heading, which shows up as an empty string.
    Lines sources;
  };
  // A heading may be Markdown, bold or a bare line with a colon, full-width included. "## Data
  // sources" opens no section, yet as a Markdown heading it ends the dropped one before it, so it
  // stays in the body with its row.
  const std::vector<Case> cases = {
      {"no appendix: blank runs reduced, ends trimmed", "\n  Answer.\r\n\n\n\nMore.\n\n", "Answer.\n\nMore.", {}},
      {"a sources section runs to the next Markdown heading",
       "Body [S1].\n## Sources\n- [S1] web a, \"A\"\nnot an entry\n\n# Next\nkept", "Body [S1].\n# Next\nkept",
       {"- [S1] web a, \"A\"", "not an entry", ""}},
      {"a heading mid-answer starts its section", "Intro\n**References**:\n- [S2] x\nstill sources", "Intro",
       {"- [S2] x", "still sources"}},
      {"verification and traceability sections are dropped with their lines",
       "Text\n### Verification\nchecked\n检索统计：\n- hits 3\n## Data sources\n- file.csv",
       "Text\n## Data sources\n- file.csv", {}},
      {"a data-source heading starts no section", "Text\nData provenance\nrow one", "Text\nData provenance\nrow one", {}},
      {"Sources and notes is no heading", "Sources and notes\nline", "Sources and notes\nline", {}},
      {"Chinese and Japanese headings", "甲\n参考\n- [S1] a\n# 次\n乙\n参照元：\n- [S2] b", "甲\n# 次\n乙",
       {"- [S1] a", "- [S2] b"}},
  };
  for (const Case& c : cases) {
    const StrippedAppendix stripped = strip_model_authored_appendix_sections(c.answer);
    // Lines of a verification section appear in neither result, so both halves must be compared to
    // see that they are gone.
    EXPECT_EQ(stripped.body, c.body) << c.name;
    EXPECT_EQ(stripped.source_lines, c.sources) << c.name;
  }
}

TEST(ModelSourceLines, LabelsAndEntryText) {
  struct Case {
    // Owned text, because some rows are joined at run time and a pointer into such a temporary
    // would dangle.
    std::string line;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  using Parts = std::pair<std::string, std::string>;
  // Labels come back in upper case, and a marker loses its leading zeros: "s03" becomes "S3". A
  // plain label may have 32 characters but not 33. A missing bullet, white space inside the label
  // or an empty entry text gives nothing.
  const std::vector<Case> cases = {
      {"- [S1] web a", Parts{"S1", "web a"}},
      {"  12. [s03]   patent X  ", Parts{"S3", "patent X"}},
      {"* [10.1000/xyz] paper", Parts{"10.1000/XYZ", "paper"}},
      {"+ [p2] note", Parts{"P2", "note"}},
      {"[S2] Title", std::nullopt},
      {"- [S0] zero", Parts{"S0", "zero"}},  // no marker, but a plain label
      {"- [ ] blank", std::nullopt},
      {"- [" + std::string(65, 'A') + "] long", std::nullopt},
      {"- [" + std::string(33, 'A') + "] long alias", std::nullopt},
      {"- [" + std::string(32, 'a') + "] longest alias", Parts{std::string(32, 'A'), "longest alias"}},
      {"- [S 1] spaced", std::nullopt},
      {"- [S1]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_model_source_line_parts(c.line), c.expected) << c.line;
}

TEST(ModelSourceLines, SourceTypesLocatorsComparableTextAndProvenance) {
  using Typed = std::pair<std::string, std::string>;
  // An underscore ends the type word but a letter does not, so "web_page x" is read as "web" with
  // the rest "_page x", while "webpage" below has no type.
  EXPECT_EQ(parse_source_entry_source_type("web_page x"), (Typed{"web", "_page x"}));
  EXPECT_EQ(parse_source_entry_source_type("PATENT   CN115000000A, \"t\""), (Typed{"patent", "CN115000000A, \"t\""}));
  // A type name with an underscore of its own is still taken whole, and nothing need follow it.
  EXPECT_EQ(parse_source_entry_source_type("internal_doc"), (Typed{"internal_doc", ""}));
  EXPECT_FALSE(parse_source_entry_source_type("patents of note"));
  EXPECT_FALSE(parse_source_entry_source_type("webpage"));

  struct Locator {
    const char* entry;
    const char* expected;
  };
  // The locator starts at its key word and loses only the last retrieved_at part, so an earlier
  // one stays in the text. Trailing commas and blanks are cut. A key word with no value counts as
  // no locator and gives the default text.
  const std::vector<Locator> locators = {
      {"web a, \"T\", https://x, locator: p. 4, retrieved_at: 2026-01-01", "locator: p. 4"},
      {"web a, locator: first, retrieved_at: x, retrieved_at: y", "locator: first, retrieved_at: x"},
      {"web a, query: cells, locator:  ,", "query: cells, locator:"},
      {"web a, keywords: a b", "keywords: a b"},
      {"web a, locator:", "model-authored source entry"},
      {"web a", "model-authored source entry"},
  };
  for (const Locator& l : locators) EXPECT_EQ(extract_locator_from_model_source_raw(l.entry), l.expected) << l.entry;

  EXPECT_EQ(normalize_comparable_text("  “Perovskite   Cells\u3000Review” "), "perovskite cells review");
  // Nested quotes of different kinds are peeled off layer by layer.
  EXPECT_EQ(normalize_comparable_text("`'x'`"), "x");
  // Low quotes are not stripped, though the letters between them are still lower-cased.
  EXPECT_EQ(normalize_comparable_text("‚Low‛"), "‚low‛");
  // Text made only of quotes and blanks gives no value rather than an empty key, which could equal
  // another empty key.
  EXPECT_FALSE(normalize_comparable_text(" \"\" "));
  EXPECT_FALSE(normalize_comparable_text("   "));

  for (const char* line : {"tool provenance: files", "Tool Provenance: x", "工具追溯: files", "ツール追跡: x",
                           "see @session/tool_bundles/b1 recovery_entry_ref=r"})
    EXPECT_TRUE(model_source_raw_is_tool_provenance(line)) << line;
  // Near misses of the rows above: a full-width colon, a bundle path without recovery_entry_ref,
  // and the phrase standing after a type word instead of opening the text.
  for (const char* line : {"工具追溯：files", "@session/tool_bundles/b1", "web tool provenance: x"})
    EXPECT_FALSE(model_source_raw_is_tool_provenance(line)) << line;
}

TEST(ModelSourceLines, EntriesReadIntoComparableKeys) {
  struct Case {
    const char* line;
    // The whole struct is compared, so a field left out of a row is also checked to be unset.
    std::optional<ParsedModelSourceEntry> expected;
  };
  // The URL loses its closing dot, or ")," in the second row, and a title whose quote stays open
  // is still read. An entry without a locator leaves locator_key unset instead of holding the
  // default text. In the news row nothing stands between the type and the comma, so there is no
  // source id key.
  const std::vector<Case> cases = {
      {"- [S3] patent CN115000000A, \"Stacked Cells\", https://p.example/CN115000000A., locator: claims, "
       "retrieved_at: 2026-01-01T00:00:00+00:00",
       ParsedModelSourceEntry{.alias = "S3",
                              .source_type = "patent",
                              .source_id_key = "cn115000000a",
                              .title_key = "stacked cells",
                              .patent_number = "CN115000000A",
                              .url_key = "https://p.example/cn115000000a",
                              .locator_key = "locator: claims"}},
      {"1. [S4] web https://w.example/a), “Open title", ParsedModelSourceEntry{.alias = "S4",
                                                                                .source_type = "web",
                                                                                .title_key = "open title",
                                                                                .url_key = "https://w.example/a"}},
      {"- [P2] A paper \"\" without type", ParsedModelSourceEntry{.alias = "P2"}},
      {"- [S5] news  , \"N\"", ParsedModelSourceEntry{.alias = "S5", .source_type = "news", .title_key = "n"}},
      {"no entry", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_model_source_entry(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace ostrel::evidence
