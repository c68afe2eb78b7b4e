#include "infra/text/json_subset_scanner.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "infra/text/json.hpp"

namespace {

using namespace ostrel::infra;

// What the scanner accepts must be valid JSON and read as the full parser reads it.
TEST(JsonSubsetScanner, StringsReadAsTheFullParserReadsThemOrNotAtAll) {
  struct Case {
    std::string literal;
    bool in_subset;
  };
  const std::vector<Case> cases = {
      {R"("plain")", true},
      {R"("")", true},
      {"\"word 是 テスト 😀\"", true},
      {R"("q\" b\\ s\/ \b\f\n\r\t")", true},
      {R"("\u00e9\u4E2D\u0000\uD83D\uDE00\udbff\udfff")", true},
      {" \t\r\n\"spaced\" \n", true},
      {R"("\uD800")", false},         // a high surrogate alone
      {R"("\uD800\u0041")", false},   // followed by no low surrogate
      {R"("\uDC00")", false},         // a low surrogate alone
      {R"("\u12G4")", false},
      {R"("\u12")", false},
      {R"("\x")", false},
      {R"("\')", false},
      {"\"tab\there\"", false},       // raw control character
      {std::string("\"nul\0\"", 6), false},
      {"\"\xFF\"", false},
      {"\"\xC0\x80\"", false},        // overlong
      {"\"\xED\xA0\x80\"", false},    // an encoded surrogate
      {"\"\xE4\xBD\"", false},        // cut inside a character
      {"\"\xE4\xBD\\n\"", false},     // cut by an escape
      {R"("open)", false},
      {R"('single')", false},
      {"\xEF\xBB\xBF\"bom\"", false},
  };
  for (const Case& c : cases) {
    JsonSubsetScanner scan(c.literal);
    std::string decoded;
    bool read = scan.string(decoded) && scan.at_end();
    EXPECT_EQ(read, c.in_subset) << c.literal;
    if (!read) continue;
    auto full = parse_json_limited(c.literal);
    ASSERT_TRUE(full) << c.literal;
    EXPECT_EQ(decoded, full->get<std::string>()) << c.literal;
  }
  std::string_view key;
  EXPECT_TRUE(JsonSubsetScanner(R"("choices")").plain_string(key));
  EXPECT_EQ(key, "choices");
  EXPECT_FALSE(JsonSubsetScanner(R"("\u0063hoices")").plain_string(key)) << "escaped keys are not compared";
  EXPECT_FALSE(JsonSubsetScanner("\"\xFF\"").plain_string(key));
}

TEST(JsonSubsetScanner, SkipsOnlyScalarsItIsSureOf) {
  struct Case {
    std::string text;
    bool in_subset;
  };
  const std::vector<Case> cases = {
      {"0", true},          {"-0", true},          {"1797480000", true}, {"999999999999999999", true},
      {"true", true},       {"false", true},       {"null", true},       {R"("s\n")", true},
      {"1.5", false},       {"1e3", false},        {"1E3", false},       {"9999999999999999999", false},
      {"01", false},        {"-", false},          {"+1", false},        {"tru", false},
      {"nul", false},       {"[]", false},         {"{}", false},        {"NaN", false},
      {"", false},
  };
  for (const Case& c : cases) {
    JsonSubsetScanner scan(c.text);
    bool read = scan.skip_scalar() && scan.at_end();
    EXPECT_EQ(read, c.in_subset) << c.text;
    if (read) {
      EXPECT_TRUE(parse_json_limited(c.text)) << c.text;
    }
  }
}

// A value passed over whole: whatever the scanner takes, the full parser
// takes too; what it refuses is refused by the parser or merely not sure.
TEST(JsonSubsetScanner, SkipsWholeValuesOnlyWhenTheFullParserTakesThem) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    std::string text;
    bool sure;
  };
  const std::vector<Case> cases = {
      {R"({"a":[1,-2.5e-10,{"b":null}],"c":{},"d":[],"e":"\u00e9\ud83d\ude00 é\"\\\/\b\f\n\r\t"})", true},
      {"[0.5, 1E+99, -0.0e-0, 12345678901234567890123, 1e-99]", true},
      {std::string(300, '9'), true},
      {nested(max_json_depth), true},
      // Refused by the full parser.
      {"[1,]", false}, {R"({"a":1,})", false}, {R"({"a" 1})", false}, {"{1:2}", false},
      {"[01]", false}, {"[1.]", false}, {"[.5]", false}, {"[1e]", false}, {"[-]", false},
      {"[+1]", false}, {"[1e400]", false}, {"[tru]", false}, {"[truex]", false},
      {R"(["\x"])", false}, {R"(["\ud800"])", false}, {R"(["\udc00"])", false}, {R"(["\ud800\u0041"])", false},
      {"[\"\x01\"]", false}, {"[\"\xc3\"]", false}, {"[\"\xed\xa0\x80\"]", false}, {"[\"\xc0\xaf\"]", false},
      {"[1 2]", false}, {"[[]", false}, {"[]]", false}, {"", false}, {"[NaN]", false},
      {std::string("[\0]", 3), false}, {nested(max_json_depth + 1), false},
      {std::string(400, '9'), false},
      // Taken by the full parser, but not surely finite by the scanner's rule.
      {"[1e100]", false}, {std::string(301, '9'), false},
  };
  for (const Case& c : cases) {
    JsonSubsetScanner scan(c.text);
    bool skipped = scan.skip_value(max_json_depth) && scan.at_end();
    EXPECT_EQ(skipped, c.sure) << c.text.substr(0, 80);
    if (skipped) {
      EXPECT_TRUE(parse_json_limited(c.text)) << c.text.substr(0, 80);
    }
  }
  // The depth counts the levels the value opens.
  JsonSubsetScanner two("[[1]]");
  EXPECT_FALSE(two.skip_value(1));
  JsonSubsetScanner scalar("\"s\" , 1");
  EXPECT_TRUE(scalar.skip_value(0));
  EXPECT_EQ(scalar.peek(), ',');
  EXPECT_EQ(scalar.offset(), 4u);
}

// Each key in order, the member reader reading its value; anything cut, an
// escaped key or a reader that gives up makes the whole object "not sure".
TEST(JsonSubsetScanner, ObjectsHandEachKeyToTheMemberReader) {
  struct Case {
    std::string literal;
    bool read;
    std::string keys;  // the keys the reader was given, in order
  };
  const std::vector<Case> cases = {
      {"{}", true, ""},
      {" {\n} ", true, ""},
      {R"({"a":1,"b":"x"})", true, "a b"},
      {R"( { "a" : 1 , "b" : null } )", true, "a b"},
      {R"({"a":{"b":1},"c":true})", true, "a b c"},  // the reader reads a nested object itself
      {R"({"a":1)", false, "a"},
      {R"({"a":)", false, "a"},
      {R"({"a")", false, ""},
      {R"({"a)", false, ""},
      {"{", false, ""},
      {"", false, ""},
      {R"({"a":1,})", false, "a"},
      {R"({"a":1 "b":2})", false, "a"},
      {R"({"a" 1})", false, ""},
      {R"({a:1})", false, ""},
      {R"({"\u0061":1})", false, ""},
      {R"({"a\"b":1})", false, ""},
      {R"({"stop":1,"b":2})", false, "stop"},  // the reader gave up
      {R"(["a",1])", false, ""},
  };
  for (const Case& c : cases) {
    JsonSubsetScanner scan(c.literal);
    std::string keys;
    std::function<bool(std::string_view)> member = [&](std::string_view key) {
      keys += keys.empty() ? "" : " ";
      keys += key;
      if (key == "stop") return false;
      if (key == "a" && scan.object(member)) return true;
      return scan.skip_scalar();
    };
    EXPECT_EQ(scan.object(member), c.read) << c.literal;
    EXPECT_EQ(keys, c.keys) << c.literal;
  }
}

}  // namespace
