// JSON5 text read as JSON values: what hand-written JSON adds to strict JSON,
// and what a JSON value cannot hold.
#include "infra/text/json5.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::infra {
namespace {

TEST(Json5, TheFormsBeyondStrictJsonReadAsTheirValues) {
  struct Case {
    std::string text;
    Json value;
  };
  const std::vector<Case> cases = {
      {R"({"a": [1, 2.5, "x", true, false, null]})", Json::parse(R"({"a": [1, 2.5, "x", true, false, null]})")},
      {"// leading note\n{a: 1 /* inline */, // after\n}", Json{{"a", 1}}},
      {"{'single': 'it\\'s \"quoted\"'}", Json{{"single", "it's \"quoted\""}}},
      {"{$key_1: 1, _x: 2, ünï: 3, \\u0061b: 4}", Json{{"$key_1", 1}, {"_x", 2}, {"ünï", 3}, {"ab", 4}}},
      {"[1, 2, ]", Json{1, 2}},
      {"{a: 1,}", Json{{"a", 1}}},
      {"[0x1F, 0XFF, -0x10, +0x0]", Json{31, 255, -16, 0}},
      {"[.5, 5., +1, -.25, 1e3, +2E-1]", Json{0.5, 5.0, 1, -0.25, 1000.0, 0.2}},
      {"'line one \\\nline two'", Json("line one line two")},
      {"'crlf \\\r\nkept out'", Json("crlf kept out")},
      {R"('\v\0\x41\u00e9\ud83d\ude00\q\/')", Json("\v" + std::string(1, '\0') + "A\xC3\xA9\xF0\x9F\x98\x80q/")},
      {"\xC2\xA0\t{a:\v1}\xE2\x80\xA8", Json{{"a", 1}}},
      {"{null: 1, true: 2}", Json{{"null", 1}, {"true", 2}}},
      {"{a: 1, a: 2}", Json{{"a", 2}}},
      {"18446744073709551615", Json(18446744073709551615ull)},
      {"-9223372036854775808", Json(std::int64_t{-9223372036854775807LL - 1})},
      {"'raw\ttab'", Json("raw\ttab")},
      {"[1e-999, -0.0e-999]", Json{0.0, -0.0}},
  };
  for (const auto& c : cases) {
    auto parsed = json5_parse_within(c.text);
    ASSERT_TRUE(parsed.value) << c.text;
    EXPECT_EQ(*parsed.value, c.value) << c.text;
    // Counted as the strict reader counts, a repeated key each time it is read.
    if (c.text != "{a: 1, a: 2}") {
      EXPECT_EQ(parsed.tree_bytes, json_tree_bytes(c.value)) << c.text;
    }
  }
}

TEST(Json5, WhatNoJsonValueHoldsOrJson5RefusesDoesNotParse) {
  for (const std::string text : {
           "Infinity", "-Infinity", "[NaN]", "{a: +Infinity}",  // valid JSON5, not representable
           "1e999",                                             // beyond a double
           "", "   ", "// only a note", "/* unterminated",      // no value
           "{a: 1", "[1, 2", "{a 1}", "{1a: 2}", "[1,,2]", "[,]",  // broken structure
           "'raw\nbreak'", "'unterminated", "'\\1'", "'\\01'", "'\\x4'", "'\\u12'",  // strings
           "'\\ud83d'", "'\\ude00'",                                                  // lone surrogates
           "01", "0x", "1.e", ".", "+", "3in", "tru", "undefined", "{a: b}",          // numbers and words
           "1 2", "{} x", "\"\xFF\"",                                                 // trailing text, bad UTF-8
       }) {
    const BoundedJsonParse parsed = json5_parse_within(text);
    EXPECT_FALSE(parsed.value) << text;
    EXPECT_FALSE(parsed.passed_a_bound()) << text;
  }
}

}  // namespace
}  // namespace ostrel::infra
