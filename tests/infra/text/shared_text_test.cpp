#include "infra/text/shared_text.hpp"

#include <gtest/gtest.h>

using namespace ostrel::infra;

namespace {

TEST(TruncateChars, CutsByCharactersAndAppendsEllipsis) {
  struct Case { const char* text; std::size_t max; const char* expected; };
  const Case cases[] = {
      {"0123456789", 10, "0123456789"},
      {"0123456789", 9, "012345678..."},
      {"0123456789", 0, "..."},
      {"", 0, ""},
      {"", 5, ""},
      {"\u4f60\u597d\u4e16\u754c", 4, "\u4f60\u597d\u4e16\u754c"},
      {"\u4f60\u597d\u4e16\u754c", 2, "\u4f60\u597d..."},
      {"a\U0001F600b", 2, "a\U0001F600..."},
      {"a\U0001F600b", 1, "a..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_chars(c.text, c.max), c.expected) << c.text << " / " << c.max;
  }
}

TEST(TruncateCharsKeepingEnd, KeepsTheFirstThirdAndTheLastLine) {
  struct Case { std::string text; std::size_t max; std::string expected; };
  const std::string traceback = "Traceback (most recent call last):\n" + std::string(100, 'x') + "\nKeyError: 'cause'";
  const Case cases[] = {
      {"0123456789", 10, "0123456789"},
      {"0123456789abcdef", 11, "01\n...\ncdef"},
      {"0123456789", 3, "789"},
      {"\u4f60\u597d\u4e16\u754c\u4f60\u597d\u4e16\u754c", 7, "\n...\n\u4e16\u754c"},
      {traceback, 65, "Traceback (most rece\n...\n" + std::string(22, 'x') + "\nKeyError: 'cause'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_chars_keeping_end(c.text, c.max), c.expected) << c.text << " / " << c.max;
  }
}

TEST(SanitizePathSegment, KeepsAsciiWordCharactersOnly) {
  struct Case { std::string text; const char* expected; };
  const Case cases[] = {
      {"__a b__", "a_b"},
      {"tr/1", "tr_1"},
      {"\u4f60\u597d", "item"},
      {"-x-", "-x-"},
      {"", "item"},
      {"___", "item"},
      {"a  b", "a__b"},                 // runs are not merged
      {"call_01.json", "call_01_json"},
      {"a\u00e9b", "a_b"},              // one "_" per character, whatever its byte length
      {"a\U0001F600\U0001F600b", "a__b"},
      {"x\x80y", "x_y"},                // an invalid byte is one character
      {std::string("a\0b", 3), "a_b"},
      {"_-_", "-"},
      {"../../etc/passwd", "etc_passwd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_path_segment(c.text), c.expected) << c.text;
  }
}

TEST(NormalizeCompactAtxHeadings, RewritesOnlyCompactHeadings) {
  struct Case { const char* text; const char* expected; };
  const Case cases[] = {
      {"##Results", "## Results"},
      {"#Title\n", "# Title\n"},
      {"## Results", "## Results"},
      {"######x", "###### x"},
      {"#######x", "#######x"},        // seven hashes is no heading
      {"   #x", "   # x"},
      {"    #x", "    #x"},            // four spaces: code block
      {"\t#x", "\t#x"},                // only spaces may lead
      {"###", "###"},
      {"#\tx", "#\tx"},
      {"#\fx", "#\fx"},
      {"#\r\n", "#\r\n"},
      {"text #x", "text #x"},
      {"#\u00e9t\u00e9", "# \u00e9t\u00e9"},
      {"", ""},
      {"\n\n", "\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_compact_atx_headings(c.text), c.expected) << c.text;
  }
}

TEST(NormalizeCompactAtxHeadings, KeepsLineTerminators) {
  EXPECT_EQ(normalize_compact_atx_headings("#a\r\n##b\r\nplain\r\n"), "# a\r\n## b\r\nplain\r\n");
  EXPECT_EQ(normalize_compact_atx_headings("#a\n#b"), "# a\n# b");
  EXPECT_EQ(normalize_compact_atx_headings("#a\r"), "# a\r");  // a lone CR is part of the line
}

TEST(NormalizeCompactAtxHeadings, LeavesFencedCodeAlone) {
  struct Case { const char* text; const char* expected; };
  const Case cases[] = {
      // A tilde line does not close a backtick fence.
      {"```\n#x\n~~~\n#y\n```\n#z\n", "```\n#x\n~~~\n#y\n```\n# z\n"},
      // A shorter run does not close; a longer one does.
      {"````py\n#x\n```\n#y\n`````\n#z", "````py\n#x\n```\n#y\n`````\n# z"},
      // Closing fence may carry text after the run and leading white space.
      {"~~~\n#x\n  ~~~ end\n#y", "~~~\n#x\n  ~~~ end\n# y"},
      // Two backticks are no fence.
      {"``\n#x", "``\n# x"},
      // An unclosed fence runs to the end.
      {"#a\n```\n#b\n#c", "# a\n```\n#b\n#c"},
      {"```\r\n#x\r\n```\r\n#y\r\n", "```\r\n#x\r\n```\r\n# y\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_compact_atx_headings(c.text), c.expected) << c.text;
  }
}

}  // namespace
