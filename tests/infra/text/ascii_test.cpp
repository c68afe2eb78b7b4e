/*
 * Checks that case conversion and case-blind comparison touch ASCII letters only.
 */
#include "infra/text/ascii.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ostrel::infra;

TEST(Ascii, FoldsOnlyAsciiLettersAndKeepsEveryOtherByte) {
  EXPECT_EQ(ascii_lowercase("Content-TYPE: Ünïcode ÉTÉ 42_Z"), "content-type: Ünïcode ÉtÉ 42_z");
  EXPECT_EQ(ascii_upper('q'), 'Q');
  // This byte begins two-byte UTF-8 letters such as É; changing it would corrupt them.
  EXPECT_EQ(ascii_upper('\xc3'), '\xc3');
  EXPECT_TRUE(equals_ignore_ascii_case("@Session", "@sESSION"));
  EXPECT_FALSE(equals_ignore_ascii_case("ÉTÉ", "été")) << "non-ASCII letters are not folded";
  EXPECT_FALSE(equals_ignore_ascii_case("abc", "abcd"));
}

}  // namespace
