/*
 * Checks how parse_llm_json gets a JSON value out of a model's reply that may carry white space, a
 * code fence, surrounding prose or unescaped quotes. Accepted replies are compared by their parsed
 * value, rejected ones by error kind and message.
 */
#include "infra/text/robust_json.hpp"

#include <gtest/gtest.h>

using namespace ostrel::infra;

namespace {

TEST(ParseLlmJson, AcceptsTheJsonInsideReplies) {
  struct Case { const char* reply; const char* expected; };
  // Objects are found inside prose, also after a fence has been removed, as in the "Sure:" row.
  // Other values, such as 42 or an array, appear here only as the entire content.
  const Case cases[] = {
      {R"({"a":1})", R"({"a":1})"},
      {"  \n {\"a\": 1}\n\t", R"({"a":1})"},
      {"```json\n{\"a\": 1}\n```", R"({"a":1})"},
      {"```json\r\n{\"a\": 1}\r\n```", R"({"a":1})"},
      {"```\n{\"a\":\n 1}\n```", R"({"a":1})"},
      // The last line is dropped whatever it holds.
      {"```json\n{\"a\": 1}\nnot a fence", R"({"a":1})"},
      {"{\"a\":1} trailing", R"({"a":1})"},
      {"Here you go:\n{\"route\": \"chat\"}\nHope this helps!", R"({"route":"chat"})"},
      {"```json\nSure: {\"a\": {\"b\": [1, 2]}} done\n```", R"({"a":{"b":[1,2]}})"},
      {"[1, 2, 3]", "[1,2,3]"},
      {"```\n[1, 2]\n```", "[1,2]"},
      {"42", "42"},
      {"\"text\"", "\"text\""},
      {"\u3000{\"a\":1}\u00a0", R"({"a":1})"},  // Unicode white space is trimmed too
  };
  for (const auto& c : cases) {
    auto value = parse_llm_json(c.reply);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(value) << c.reply << ": " << value.error().message();
    // dump() without an indent writes no spaces, so the layout of the reply does not affect the
    // comparison.
    EXPECT_EQ(value->dump(), c.expected) << c.reply;
  }
}

TEST(ParseLlmJson, RepairsStrayQuotesInsideStrings) {
  struct Case { const char* reply; const char* member; const char* expected; };
  // In the first row the quote before "hi" is followed by a letter and the one after it by a space
  // and "n", so both stay as text. The quote after "now" is followed by a brace and ends the
  // string.
  const Case cases[] = {
      {R"({"a": "say "hi" now"})", "a", R"(say "hi" now)"},
      {R"(Answer: {"a": "the "b"x", "n": 2} end)", "a", R"(the "b"x)"},
      // Escapes are copied as they stand.
      {R"({"a": "x \"y\" "z"w"})", "a", R"(x "y" "z"w)"},
      // A quote followed by white space and a closer closes the string.
      {"{\"a\": \"v\"  \n}", "a", "v"},
  };
  for (const auto& c : cases) {
    auto value = parse_llm_json(c.reply);
    ASSERT_TRUE(value) << c.reply << ": " << value.error().message();
    EXPECT_EQ((*value)[c.member], c.expected) << c.reply;
  }
}

TEST(ParseLlmJson, ReportsEmptyAndInvalidReplies) {
  struct Case { std::string reply; JsonParseErrorKind kind; std::string message; };
  const std::string long_reply = "x" + std::string(400, 'y');
  // 301 characters of three bytes each show that the excerpt is limited to 300 characters, not
  // bytes: 900 bytes remain and no character is split.
  const std::string cjk_reply = [] {
    std::string s;
    for (int i = 0; i < 301; ++i) s += "\u4e2d";
    return s;
  }();
  std::string cjk_300;
  for (int i = 0; i < 300; ++i) cjk_300 += "\u4e2d";
  // White space is trimmed before the excerpt is taken, as the "backwards" row shows. A fence
  // around nothing counts as an empty response, not as invalid JSON.
  const Case cases[] = {
      {"", JsonParseErrorKind::EmptyResponse, "response is empty"},
      {" \n\t ", JsonParseErrorKind::EmptyResponse, "response is empty"},
      {"```json\n\n```", JsonParseErrorKind::EmptyResponse, "response is empty"},
      {"no braces here", JsonParseErrorKind::InvalidJson, "response is not valid JSON: no braces here"},
      {"  } backwards {  ", JsonParseErrorKind::InvalidJson, "response is not valid JSON: } backwards {"},
      {"{\"a\": oops}", JsonParseErrorKind::InvalidJson, "response is not valid JSON: {\"a\": oops}"},
      // Arrays are only accepted whole; no bracket search.
      {"list: [1, 2]", JsonParseErrorKind::InvalidJson, "response is not valid JSON: list: [1, 2]"},
      {long_reply, JsonParseErrorKind::InvalidJson, "response is not valid JSON: " + long_reply.substr(0, 300)},
      {cjk_reply, JsonParseErrorKind::InvalidJson, "response is not valid JSON: " + cjk_300},
      // A two-line fenced reply is not unwrapped.
      {"```\nabc", JsonParseErrorKind::InvalidJson, "response is not valid JSON: ```\nabc"},
  };
  for (const auto& c : cases) {
    auto value = parse_llm_json(c.reply);
    ASSERT_FALSE(value) << c.reply;
    EXPECT_EQ(value.error().kind, c.kind) << c.reply;
    EXPECT_EQ(value.error().message(), c.message) << c.reply;
  }
}

TEST(ParseLlmJson, ErrorKindIsReachableThroughTheStruct) {
  auto value = parse_llm_json("nothing");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind, JsonParseError::Kind::InvalidJson);
  // The excerpt holds the reply text alone; message() puts the fixed wording in front of it.
  EXPECT_EQ(value.error().excerpt, "nothing");
}

}  // namespace
