/*
 * Checks the UTF-8 helpers on literals that mix good text with bytes that are not UTF-8. Counting,
 * cutting and sanitizing take a stray byte as one character and go on, while lossy decoding turns
 * a truncated sequence into a single U+FFFD and the strict check reports the first fault by its
 * byte offset. The tests share no state, so they can run in any order.
 */
#include "infra/text/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace ostrel::infra;

namespace {

TEST(Utf8, DecodesCodePoints) {
  EXPECT_EQ(utf8_code_point_at("a", 0), U'a');
  EXPECT_EQ(utf8_code_point_at("\u00e9", 0), U'\u00e9');
  EXPECT_EQ(utf8_code_point_at("\u4e2d", 0), U'\u4e2d');
  EXPECT_EQ(utf8_code_point_at("\U0001F600", 0), U'\U0001F600');
  // A lead byte with nothing after it and a continuation byte with no lead both decode to U+FFFD.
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
    // Empty text counts as all white space, as the first case shows.
    EXPECT_EQ(is_all_whitespace(c.text), std::string_view(c.both).empty()) << c.text;
  }
}

TEST(Utf8, CountsCutsAndSanitizesLongAsciiRunsAndFaultsAlike) {
  // 10 letters, one three-byte character, 9 letters, a stray byte and 12 more characters make 33
  // characters in 35 bytes.
  const std::string text = "abcdefghij\xE4\xB8\xAD" "klmnopqrs\xFF" "tuvwxyz01234";
  EXPECT_EQ(utf8_char_count(text), 33u);
  EXPECT_EQ(utf8_prefix(text, 8), "abcdefgh");
  EXPECT_EQ(utf8_prefix(text, 9), "abcdefghi");
  EXPECT_EQ(utf8_prefix(text, 11), "abcdefghij\xE4\xB8\xAD");
  EXPECT_EQ(utf8_prefix(text, 21), "abcdefghij\xE4\xB8\xAD" "klmnopqrs\xFF");
  EXPECT_EQ(utf8_prefix(text, 99), text);
  EXPECT_EQ(utf8_suffix(text, 23), "\xE4\xB8\xAD" "klmnopqrs\xFF" "tuvwxyz01234");
  EXPECT_EQ(utf8_suffix(text, 0), "");
  EXPECT_EQ(utf8_suffix(text, 33), text);
  EXPECT_EQ(utf8_sanitize(text), "abcdefghij\xE4\xB8\xAD" "klmnopqrs\uFFFD" "tuvwxyz01234");
  // Sanitizing replaces byte by byte: the cut-off pair E4 B8 becomes two marks, which keeps the
  // character count at 8 before and after.
  EXPECT_EQ(utf8_sanitize("\xE4\xB8x ok\xE4\xB8"), "\uFFFD\uFFFDx ok\uFFFD\uFFFD");
  EXPECT_EQ(utf8_char_count("\xE4\xB8x ok\xE4\xB8"), 8u);
}

TEST(Utf8, LossyDecodeReplacesEachInvalidSequenceOnce) {
  EXPECT_EQ(utf8_decode_lossy("\xE4\xB8x ok\xE4\xB8"), "\uFFFDx ok\uFFFD");
  // ED may not be followed by A0, so the surrogate's three bytes are three faults, five with FF
  // and FE. The literal is split because b would otherwise be read as a hex digit of the escape.
  EXPECT_EQ(utf8_decode_lossy("a\xFF\xFE\xED\xA0\x80" "b"), "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDb");
  EXPECT_EQ(utf8_decode_lossy("\xF0\x9F\x98"), "\uFFFD");
  EXPECT_EQ(utf8_decode_lossy("plain \xE4\xB8\xAD"), "plain \xE4\xB8\xAD");
  // The explicit length keeps the zero byte and what follows it; a plain literal would end at "a".
  EXPECT_EQ(utf8_decode_lossy(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Utf8, StrictDecodeNamesTheFirstFaultLikeTheDecoder) {
  struct Case {
    std::string_view text;
    std::optional<std::string> description;
  };
  // Indexes count bytes: "seven b", a three-byte character and "eight by" put the last fault at 7
  // + 3 + 8 = 18. "Incomplete" means the text ended inside a sequence that was good so far;
  // "invalid" gives the number of bytes that were good before a wrong one, or 1 for a bad lead.
  const Case cases[] = {
      {"plain \u00e9\u4e2d\U0001F600", std::nullopt},
      {"dat\xFF", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},         // overlong lead
      {"ab\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 2"},   // overlong second byte
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},     // surrogate
      {"\xE4\xB8x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"x\xF0\x9F\x98y", "invalid utf-8 sequence of 3 bytes from index 1"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"ok\xE4\xB8", "incomplete utf-8 byte sequence from index 2"},
      {"\xF0", "incomplete utf-8 byte sequence from index 0"},
      {"sixteen ascii by\xFFtes", "invalid utf-8 sequence of 1 bytes from index 16"},
      {"seven b\xE4\xB8\xAD" "eight by\xE4\xB8", "incomplete utf-8 byte sequence from index 18"},
  };
  for (const Case& c : cases) {
    auto fault = first_utf8_fault(c.text);
    // Stops the test on a mismatch, so the description below is not read when there is none.
    ASSERT_EQ(fault.has_value(), c.description.has_value()) << c.text;
    if (fault) {
      EXPECT_EQ(describe_utf8_fault(*fault), *c.description) << c.text;
    }
  }
}

}  // namespace
