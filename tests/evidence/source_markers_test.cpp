// Source marker ids, the marker patterns, numbering, suffixes, stripping, the
// list-line test and the filter against a request's allowed set.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "evidence/source_markers.hpp"

namespace ostrel::evidence {
namespace {

using std::nullopt;
using Ids = std::vector<std::string>;

// Blanks are trimmed outside the brackets but not inside, so " S5 " is accepted and "[ S5 ]" is
// not. The digits must form a number from 1 to 4294967295, the largest 32-bit unsigned value.
// Leading zeros and one plus sign are allowed and vanish from the result.
TEST(SourceMarkers, NormalisingOneId) {
  // Only an ASCII s or S and ASCII digits count. The long s, which Unicode upper-cases to S, and
  // the full-width digit one are both refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"S3", "S3"}, {"s3", "S3"}, {"[S3]", "S3"}, {"S03", "S3"}, {"S+3", "S3"}, {"[[S12]]", "S12"},
      {"s007", "S7"}, {" S5 ", "S5"}, {"\u3000S5\n", "S5"}, {"S4294967295", "S4294967295"},
      {"S1", "S1"}, {"][S2[", "S2"},
      {"S0", nullopt}, {"S00", nullopt}, {"S4294967296", nullopt}, {"S99999999999999999999", nullopt},
      {"S", nullopt}, {"3", nullopt}, {"S 3", nullopt}, {"S3a", nullopt}, {"S-3", nullopt}, {"S+", nullopt},
      {"S++3", nullopt}, {"Src3", nullopt}, {"[ S5 ]", nullopt}, {" [ S1 ] ", nullopt}, {"S１", nullopt},
      {"", nullopt}, {"[]", nullopt}, {"ſ3", nullopt},
  };
  for (const auto& [raw, id] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(normalize_source_marker_id(raw), id);
  }
}

// Unlike the single form, a group allows blanks inside its brackets, because each item is trimmed
// after the split at commas. Invalid items are skipped without failing the group, and duplicates
// keep their first place.
TEST(SourceMarkers, NormalisingAGroup) {
  const std::vector<std::pair<std::string, Ids>> cases = {
      {"[S2, s1, S2, x]", {"S2", "S1"}}, {"S1,S1", {"S1"}}, {"", {}}, {"[]", {}}, {"[,]", {}},
      {" [ S1 , s02 ] ", {"S1", "S2"}}, {"[S1,,S3]", {"S1", "S3"}}, {"[S0, S4294967296]", {}},
  };
  for (const auto& [group, ids] : cases) {
    SCOPED_TRACE(group);
    EXPECT_EQ(normalize_source_marker_ids(group), ids);
  }
}

// Ids are listed per occurrence across groups, so "[S1] then [S1,S2]" gives S1 twice. A caller
// that needs a set has to remove the repeats.
TEST(SourceMarkers, WhatTheGroupPatternFinds) {
  const std::vector<std::pair<std::string, Ids>> cases = {
      {"a [S1] b [s2] c", {"S1", "S2"}},
      {"[S1] then [S1,S2]", {"S1", "S1", "S2"}},
      {"[ S1 , s02 ]", {"S1", "S2"}},
      {"[S1,\n S2]", {"S1", "S2"}},
      {"word[S4]word | cell [S5] |", {"S4", "S5"}},
      {"[S1-S3] [S 1] [Source 1] (S1) 【S1】 S1", {}},
      {"[S0]", {}},
      {"[S１]", {}},
  };
  for (const auto& [text, ids] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(source_marker_ids_in_text(text), ids);
  }
  // Full-width digits are digits to the pattern (Unicode \d), so the group is found; it yields no id.
  EXPECT_TRUE(CITATION_MARKER_RE().search("[S１]"));
  // A range is not a marker group. It is not expanded and its first id is not picked out either.
  EXPECT_FALSE(CITATION_MARKER_RE().search("[S1-S3]"));

  const auto label = BRACKETED_MARKER_GROUP_RE().find("see [Source 1] and [x]");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->group(1), "Source 1");
  // The general bracket pattern needs 1 to 64 characters on one line, which keeps it from spanning
  // long bracketed passages.
  EXPECT_FALSE(BRACKETED_MARKER_GROUP_RE().search("[]"));
  EXPECT_FALSE(BRACKETED_MARKER_GROUP_RE().search("[a\nb]"));
  EXPECT_FALSE(BRACKETED_MARKER_GROUP_RE().search("[" + std::string(65, 'x') + "]"));
  EXPECT_TRUE(BRACKETED_MARKER_GROUP_RE().search("[" + std::string(64, 'x') + "]"));
  std::string wide;
  // Each of these characters takes three bytes in UTF-8, so 64 of them make 192 bytes, and a limit
  // counted in bytes would refuse the label.
  for (int i = 0; i < 64; ++i) wide += "来";
  EXPECT_TRUE(BRACKETED_MARKER_GROUP_RE().search("[" + wide + "]")) << "64 characters, not bytes";
  EXPECT_FALSE(BRACKETED_MARKER_GROUP_RE().search("[" + wide + "来]"));
}

// The call changes both arguments: it records the new id in the set and leaves the counter one
// past it.
TEST(SourceMarkers, HandingOutUnusedIds) {
  std::set<std::string> used{"S1", "S2"};
  std::uint64_t counter = 1;
  EXPECT_EQ(next_unused_source_marker_id(used, counter), "S3");
  EXPECT_EQ(counter, 4u);
  EXPECT_EQ(used, (std::set<std::string>{"S1", "S2", "S3"}));
  EXPECT_EQ(next_unused_source_marker_id(used, counter), "S4");

  std::set<std::string> gaps{"S2", "S5"};
  std::uint64_t from_one = 1;
  Ids handed;
  // Starting from 1, the counter hands out S1, passes S2, gives S3 and S4, passes S5 and gives S6,
  // so it ends at 7.
  for (int i = 0; i < 4; ++i) handed.push_back(next_unused_source_marker_id(gaps, from_one));
  EXPECT_EQ(handed, (Ids{"S1", "S3", "S4", "S6"}));
  EXPECT_EQ(from_one, 7u);
}

// The suffix brings its own leading space, so it can be appended directly to a sentence, and no
// ids give an empty string rather than a stray blank.
TEST(SourceMarkers, SuffixAndStripping) {
  EXPECT_EQ(format_source_marker_suffix({"S4"}), " [S4]");
  EXPECT_EQ(format_source_marker_suffix({"S1", "S3"}), " [S1] [S3]");
  EXPECT_EQ(format_source_marker_suffix({}), "");
  EXPECT_EQ(format_source_marker_suffix({"s9"}), " [s9]") << "written as received";

  // Stripping goes by the pattern, not by valid ids, so [S0] is removed here although the filter
  // against an allowed set keeps it. Line ends are trimmed, but leading blanks are only collapsed
  // to one.
  const std::vector<std::pair<std::string, std::string>> stripped = {
      // The pair of spaces left where "( )" stood is not collapsed again.
      {"Claim [S1] text ( [S2] ) end  ", "Claim text  end"},
      {"A [S1][S2]. B [s3, S4]", "A . B"},
      {"  lead [S1]", " lead"},
      {"keeps [S0]? no: [S0] goes too", "keeps ? no: goes too"},
      {"(S1) [Source 1] stay", "(S1) [Source 1] stay"},
      {"tab\t[S1]\t\n", "tab"},
      {"", ""},
  };
  for (const auto& [text, expected] : stripped) {
    SCOPED_TRACE(text);
    EXPECT_EQ(strip_source_markers(text), expected);
  }
}

// A blank after the bullet or the dot is required, even when no text follows: "- " is a list line
// and "-" is not. Numbers need ASCII digits and a dot, while the indent may contain a full-width
// space.
TEST(SourceMarkers, MarkdownListLines) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"- x", true}, {"* x", true}, {"+ x", true}, {"   - x", true}, {"\u3000- x", true}, {"1. x", true},
      {"12. ", true}, {"- ", true},
      {"-x", false}, {"-", false}, {"1) x", false}, {"1.x", false}, {"1.", false}, {"12", false},
      {"a. x", false}, {"", false}, {"１. x", false},
  };
  for (const auto& [line, list] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(is_markdown_list_line(line), list);
  }
}

TEST(SourceMarkers, HeadingPattern) {
  // One to six hash marks, bold marks and an ASCII or full-width colon are optional, and no blank
  // is needed after the hash marks.
  for (std::string line : {"Sources", "## Sources", "   ### **References**:", "**Source**：", "#参考", "来源:",
                           "参照元", "REFERENCE", "##Sources  ", "    Sources"})
    EXPECT_TRUE(SOURCES_SECTION_HEADING_RE().search(line)) << line;
  // The title must fill the line. Otherwise prose such as "Sources used" would start a section,
  // and the filter could then drop the text after it.
  for (std::string line : {"####### Sources", "Sources used", "- Sources", "Sources: [S1]", "Resources"})
    EXPECT_FALSE(SOURCES_SECTION_HEADING_RE().search(line)) << line;
}

// Text outside a sources section loses single markers, and each loss is counted. Inside a section,
// whole list items go uncounted. A section runs to the next heading or the end of the text and is
// dropped entirely if no listed item keeps an allowed marker, which is why "Tail" disappears in
// one case and survives behind "# Next" in another.
TEST(SourceMarkers, FilteringAgainstTheAllowedSet) {
  struct Case {
    std::string name, text;
    std::set<std::string> allowed;
    std::string expected;
    // This counts disallowed ids, not groups. In "[S1, S9, s1, S2]" only S9 is counted, since the
    // repeated s1 is merged into S1 rather than removed as unknown.
    std::size_t removed;
  };
  const std::set<std::string> s1{"S1"};
  // Lines emptied by the filter vanish, but blank lines already in the text survive as one. So
  // "a\n[S2]\nb" closes up to two adjacent lines, while "a\n   \nb" keeps its paragraph break.
  const std::vector<Case> cases = {
      {"an unknown marker of a group goes", "A [S1][S2].", s1, "A [S1].", 1},
      {"outside a section only the marker goes", "B [S2].", s1, "B .", 1},
      {"a bare bullet is dropped", "- [S2]", s1, "", 1},
      {"bare numbered item is dropped", "Intro\n3. [S2]\nEnd", s1, "Intro\nEnd", 1},
      {"space before CJK punctuation closes up", "结论 [S2]。", s1, "结论。", 1},
      {"groups keep their allowed ids", "x [S1, S9, s1, S2] y", {"S1", "S2"}, "x [S1,S2] y", 1},
      {"empty parentheses and double spaces go", "Fact ( [S2] ) and  more [S1]  ", s1, "Fact and more [S1]", 1},
      {"ids that do not normalise stay, uncounted", "Keep [S0] and [S１] [S2]", s1, "Keep [S0] and [S１]", 1},
      {"each occurrence counts", "[S2] a [S2] b [S3]", s1, " a b", 3},
      {"an empty allowed set removes every marker", "One [S1].\nTwo [S2][S3].", {}, "One .\nTwo .", 3},
      {"a section keeps its heading and listed items, uncounted", "## Sources\n- [S1] a\n- [S2] b", s1,
       "## Sources\n- [S1] a", 0},
      {"a section without a listed item goes whole", "Intro\nReferences\n- [S2] b\nTail", s1, "Intro", 0},
      {"a heading closes the section", "Intro\nReferences\n- [S2] b\n# Next\nTail", s1, "Intro\n# Next\nTail", 0},
      {"a second sources heading closes the first", "Sources\n- [S2] x\nReferences:\n- [S1] y", s1,
       "References:\n- [S1] y", 0},
      {"an unsupported item that is not a list line stays in its section", "Sources\n- [S1] a\nsee [S2] too", s1,
       "Sources\n- [S1] a\nsee too", 0},
      {"markers in table cells are filtered, the cell stays", "| a [S2] | b [S1] |", s1, "| a | b [S1] |", 1},
      {"blank lines collapse to one empty line", "a\n\n\n\n  \t\nb\n", s1, "a\n\nb", 0},
      {"white-space-only lines become empty", "a\n   \nb", s1, "a\n\nb", 0},
      {"a final line break is not kept", "a [S1]\n", s1, "a [S1]", 0},
      {"CR LF line ends", "a [S2]\r\nb\r\n", s1, "a\nb", 1},
      {"a line left empty by the filter leaves no empty line", "a\n[S2]\nb", s1, "a\nb", 1},
      {"text without markers passes", "plain text\n- item", s1, "plain text\n- item", 0},
      {"nothing", "", s1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilteredSourceMarkers filtered = filter_source_markers_against_allowed_set(c.text, c.allowed);
    EXPECT_EQ(filtered.text, c.expected);
    // The count is checked apart from the text because dropped section items change the text and
    // still expect 0.
    EXPECT_EQ(filtered.removed, c.removed);
  }
}

}  // namespace
}  // namespace ostrel::evidence
