#include "infra/text/utf8.hpp"

#include <gtest/gtest.h>

using namespace ostrel::infra;

namespace {

TEST(Utf8, DecodesCodePoints) {
  EXPECT_EQ(utf8_code_point_at("a", 0), U'a');
  EXPECT_EQ(utf8_code_point_at("\u00e9", 0), U'\u00e9');
  EXPECT_EQ(utf8_code_point_at("\u4e2d", 0), U'\u4e2d');
  EXPECT_EQ(utf8_code_point_at("\U0001F600", 0), U'\U0001F600');
  EXPECT_EQ(utf8_code_point_at("\xC3", 0), U'\uFFFD');
  EXPECT_EQ(utf8_code_point_at("\x80", 0), U'\uFFFD');
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  struct Case { const char* text; const char* both; const char* start; const char* end; };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u3000\u00a0x\u2028\u0085", "x", "x\u2028\u0085", "\u3000\u00a0x"},
      {"\u200bx", "\u200bx", "\u200bx", "\u200bx"},  // zero width space is not white space
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // stray bytes are kept
      {"\u4e2d ", "\u4e2d", "\u4e2d ", "\u4e2d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_whitespace(c.text), c.both) << c.text;
    EXPECT_EQ(trim_whitespace_start(c.text), c.start) << c.text;
    EXPECT_EQ(trim_whitespace_end(c.text), c.end) << c.text;
  }
}

}  // namespace
