// How grep narrows a text to the lines worth matching: which literal a pattern
// is known to require, which patterns cannot match across a line feed, and
// that scanning a whole text either way finds exactly the lines a line-by-line
// match finds, whatever the pattern's anchors and look-arounds and the text's
// line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/regex.hpp"
#include "tools/files/search/line_bound_pattern.hpp"
#include "tools/files/search/matching_lines.hpp"
#include "tools/files/search/required_literal.hpp"

namespace ostrel::tools {
namespace {

TEST(RequiredLiteral, TakesOnlyWhatEveryMatchMustContain) {
  struct Case {
    const char* pattern;
    const char* literal;
  };
  // The literal is one unbroken run that is in the text of any match. "ab+c" gives "ab", because
  // one b is certain but more may stand before the c. "ab?c" gives "a": the b may be missing, and
  // of the two single letters left the first is taken. In "(foo|bar)baz" the group offers a
  // choice, so only "baz" is certain. An empty result means that no literal is known, and "[ab",
  // which is not even a valid pattern, gives that too.
  const Case cases[] = {
      {"needle_[0-9]+", "needle_"}, {"hit", "hit"},           {"ab+c", "ab"},
      {"ab?c", "a"},                {"a{2}bc", "bc"},         {"a{0,3}bc", "bc"},
      {"\\.txt", ".txt"},           {"[a-z]+_id", "_id"},     {"(foo|bar)baz", "baz"},
      {"(ab){2,3}xyz", "xyz"},      {"(ab)*?xyz", "xyz"},     {"x\\s*+$", "x"},
      {"(?<!\\s)foo", "foo"},       {"é+cafe", "cafe"},       {"[]abc]xyz", "xyz"},
      {"[[:alpha:]]+ok", "ok"},     {"a.b", "a"},             {"^hit$", "hit"},
      // No literal: alternatives, options, quoting, escapes with arguments,
      // braces that are not quantifiers, verbs, or nothing required at all.
      {"foo|bar", ""},              {"x(?i)abc", ""},         {"(?i:abc)def", ""},
      {"\\Qa.b\\E", ""},            {"\\x41bc", ""},          {"\\cAbc", ""},
      {"\\p{L}abc", ""},            {"(a)\\1bc", ""},         {"abc{|def}", ""},
      {"a{x}bc", ""},               {"(*UCP)abc", ""},        {"(?#c)abc", ""},
      {"x*", ""},                   {"", ""},                 {"[ab", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(required_literal(c.pattern), c.literal) << c.pattern;
}

TEST(LineBoundPattern, PassesOnlyWhatCannotTakeInALineFeed) {
  for (const char* pattern : {"foo|bar", "^a.c$", "\\d+-\\w*", "[a-z_]+\\b", "(?:ab)+|x{2,}", "\\.\\$", "[]x]", ""}) {
    EXPECT_TRUE(stays_within_lines(pattern)) << pattern;
  }
  // A refusal does not say that the pattern takes in a line feed. "(?=a)" and "\\Aa" cannot do so
  // and are refused all the same, whereas "[\t-\r]" has to be refused because the line feed lies
  // inside the range.
  for (const char* pattern : {"a\\sb", "[^x]", "\\D", "\\W", "[\\s]", "[[:space:]]", "(?s).", "(?=a)", "\\Aa",
                              "a\\z", "\\x0a", "\\n", "\\R", "(a)\\1", "(*CR)a", "[\t-\r]", "\\N{U+0A}"}) {
    EXPECT_FALSE(stays_within_lines(pattern)) << pattern;
  }
}

// The ways of scanning that matching() can force: each line by itself as the reference, jumping to
// the literal first, or one regex over the whole text.
enum class Scan { each_line, literal, whole_text };

// Returns the number and text of each matching line. If the pattern does not compile the list is
// empty, and two empty lists would compare equal, so the EXPECT inside is what makes the test fail
// then.
std::vector<std::pair<std::uint64_t, std::string>> matching(std::string_view text, std::string_view pattern,
                                                             Scan scan) {
  std::vector<std::pair<std::uint64_t, std::string>> found;
  auto compiled = compile_line_pattern(pattern);
  EXPECT_TRUE(compiled) << pattern;
  if (!compiled) return found;
  // An empty literal and a missing buffer regex switch off the two shortcuts. Each scan keeps at
  // most its own, so a comparison really sets one way against another.
  if (scan != Scan::literal) compiled->literal = LiteralFinder("");
  if (scan != Scan::whole_text) compiled->buffer_regex.reset();
  // A pattern may come without a buffer regex, so one is built here to force this scan. "(?m)"
  // makes "^" and "$" match at each line and not only at the ends of the text.
  if (scan == Scan::whole_text && !compiled->buffer_regex) {
    compiled->buffer_regex = infra::Regex::compile("(?m)" + std::string(pattern)).value();
  }
  // Created only after the fields above are settled, since it is built from them.
  LineSearchers searchers(*compiled);
  for_each_matching_line(text, searchers, [&](const MatchingLine& match) {
    found.emplace_back(match.number, std::string(match.line));
    return true;
  });
  return found;
}

TEST(MatchingLines, TheLiteralScanFindsWhatMatchingEachLineFinds) {
  // The array length, less the closing zero byte, is passed on below. Building the string from the
  // bare pointer would stop at the first byte, which is zero, and leave it empty.
  constexpr char kBinary[] = "\0hit\xff\xfe\nhi\0t\nhit\0";
  const std::string binary(kBinary, sizeof kBinary - 1);
  const std::string long_line = std::string(200'000, 'a') + "hit" + std::string(70'000, 'b');
  const std::vector<std::string> texts = {
      "hit",
      "hit\n",
      "\nhit",
      "\n\nhit\n\n",
      "a hit\r\nhit\r\n hit",
      "hit hit hit\nxhit\n\n\nhit ",
      binary,
      "needle_\nneedle_1 needle_22\n_needle_\nneedle",
      long_line + "\n" + long_line + "hit",
      std::string(65'536, '\n') + "hit",
      "x \n x\t\nx",
  };
  // These are patterns whose answer could change with the text around a line. In a line taken by
  // itself "\\Ahit" can match at its start, whereas in a whole text "\\A" holds only at the very
  // beginning. The literal scan has to agree with the line-by-line result in such cases.
  const char* with_literal[] = {"hit",     "^hit",        "hit$",          "hit\\s*$", "(?<!\\s)hit", "hit(?!\\s)",
                                "\\bhit\\b", "\\Ahit",      "hit\\z",        "[^x]*hit", "hit\r$",      "needle_[0-9]+",
                                "x\\s*+$",  "(?<=\\n)hit", "a+hit",         "x\\s+\\n?"};
  // Several of these match the empty string, such as "x*" and "^$". The scan over the whole text
  // must still report a line once, and must agree with the reference on whether an empty line
  // follows a final line feed.
  const char* line_bound[] = {"$",   "^",      "^$",      "x*",         "a|$",  "hit|needle",
                              "h.t", "^\\w+$", "\\bx\\b", "[a-z]+_\\d", "t$|^x", "(?:hi|ne)+t"};
  for (const char* pattern : with_literal) {
    // Without a literal this scan would have nothing to jump to and the comparison would prove
    // nothing, so the precondition is asserted for each pattern.
    ASSERT_FALSE(required_literal(pattern).empty()) << pattern;
    for (std::size_t t = 0; t < texts.size(); ++t) {
      EXPECT_EQ(matching(texts[t], pattern, Scan::literal), matching(texts[t], pattern, Scan::each_line))
          << pattern << " on text " << t;
    }
  }
  for (const char* pattern : line_bound) {
    // One regex over the whole text is only comparable with single lines if a match cannot run
    // across a line feed, hence this precondition.
    ASSERT_TRUE(stays_within_lines(pattern)) << pattern;
    for (std::size_t t = 0; t < texts.size(); ++t) {
      EXPECT_EQ(matching(texts[t], pattern, Scan::whole_text), matching(texts[t], pattern, Scan::each_line))
          << pattern << " on text " << t;
    }
  }
}

TEST(MatchingLines, CountsLinesAroundWhatItFindsAndStopsWhenAsked) {
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += i % 1000 == 0 ? "a hit\r\n" : "line\n";
  for (Scan scan : {Scan::literal, Scan::whole_text}) {
    auto found = matching(text, "hit", scan);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (std::pair<std::uint64_t, std::string>{1000, "a hit\r"}));
    EXPECT_EQ(found[2].first, 3000u);
  }

  auto compiled = compile_line_pattern("hit");
  ASSERT_TRUE(compiled);
  LineSearchers searchers(*compiled);
  int visited = 0;
  for_each_matching_line(text, searchers, [&](const MatchingLine&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);
}

}  // namespace
}  // namespace ostrel::tools
