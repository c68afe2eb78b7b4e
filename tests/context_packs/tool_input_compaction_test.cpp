// Tool inputs made small for the recovery section: which keys keep their
// text, which give way to a length and an excerpt, and how arrays and deep
// objects are cut.
#include "context_packs/tool_input_compaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::context_packs {
namespace {

using infra::Json;

// Starts at depth 0, where a caller's tool input starts, with the default limits. A case that
// needs another starting depth has to call compact_tool_input_value itself, as the deep object in
// the second test does.
Json compact(const Json& input) { return compact_tool_input_value(input, 0, CompactionLimits{}); }

// The count is of pieces, not bytes: 90 times "é" is 90 characters but 180 bytes in UTF-8, which
// lets a case tell the two measures apart.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ToolInputCompaction, KeysAreReadByClassAndLongTextGivesWayToItsLength) {
  const std::string long_line = repeated("abcdefghij", 20);  // 200 characters
  // 170 lies between two limits on purpose: an ordinary single-line value keeps up to 180
  // characters, while path-like text and strings in arrays are cut at 160. If "profile" were read
  // as an ordinary key, the value would stay whole and its case would fail.
  const std::string long_path = repeated("p", 170);
  struct Case {
    const char* what;
    Json input;
    Json expected;
  };
  // Two classes of key bend the ordinary rule. A content-like key is measured even when its value
  // is short, and a path-like key never is, even with a line feed in it. The path class is tried
  // first, so "file_content" keeps "a\nb". A line feed also costs a value its excerpt:
  // "abcde\nfghij" leaves only the length, 5 + 1 + 5 = 11. Matching ignores the blanks and letter
  // case of a key, but the derived keys are built from its original spelling, as " Script " shows.
  const std::vector<Case> cases = {
      {"multi-line content has only its length; the path stays",
       {{"path", "notes/a.txt"}, {"content", "abcde\nfghij"}},
       {{"content_chars", 11}, {"path", "notes/a.txt"}}},
      {"long single line under an ordinary key",
       {{"query", long_line}},
       {{"query_chars", 200}, {"query_excerpt", long_line.substr(0, 80) + "..."}}},
      {"180 characters on one line stay", {{"query", repeated("q", 180)}}, {{"query", repeated("q", 180)}}},
      {"a short value with a line feed is measured", {{"note", "a\nb"}}, {{"note_chars", 3}}},
      {"content-like key, single line: length and excerpt", {{"text", "hello"}}, {{"text_chars", 5}, {"text_excerpt", "hello"}}},
      {"content-like key kept as written", {{" Script ", "run()"}}, {{" Script _chars", 5}, {" Script _excerpt", "run()"}}},
      {"a suffix alone is content-like", {{"_body", "x"}}, {{"_body_chars", 1}, {"_body_excerpt", "x"}}},
      {"suffix content-like", {{"system_prompt", "be brief"}}, {{"system_prompt_chars", 8}, {"system_prompt_excerpt", "be brief"}}},
      {"profile contains file: path-like, cut, never measured",
       {{"profile", long_path}},
       {{"profile", long_path.substr(0, 160) + "..."}}},
      {"path-like beats content-like", {{"file_content", "a\nb"}}, {{"file_content", "a\nb"}}},
      {"_ref and _dir endings are path-like", {{"out_dir", "a\nb"}, {"src_ref", "r"}}, {{"out_dir", "a\nb"}, {"src_ref", "r"}}},
      {"numbers, booleans and null pass", {{"n", 1.5}, {"b", true}, {"z", nullptr}, {"o", {{"k", -3}}}},
       {{"n", 1.5}, {"b", true}, {"z", nullptr}, {"o", {{"k", -3}}}}},
      {"an array under a key keeps four and counts the rest",
       {{"ids", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
       {{"ids", {1, 2, 3, 4}}, {"ids_omitted", 6}}},
      {"a short array has no marker", {{"ids", {"a", "b"}}}, {{"ids", {"a", "b"}}}},
      {"strings in arrays are cut", {{"args", {long_path}}}, {{"args", {long_path.substr(0, 160) + "..."}}}},
      {"objects in arrays are walked", {{"edits", {{{"body", "x\ny"}}}}}, {{"edits", {{{"body_chars", 3}}}}}},
      {"the innermost of three objects becomes JSON text",
       {{"a", {{"b", {{"c", {{"d", 1}}}}}}}},
       {{"a", {{"b", {{"c", R"({"d":1})"}}}}}}},
      {"an input key equal to a derived one comes later and stands",
       {{"text", "abc"}, {"text_chars", 99}},
       {{"text_chars", 99}, {"text_excerpt", "abc"}}},
      {"characters, not bytes", {{"text", repeated("é", 90)}}, {{"text_chars", 90}, {"text_excerpt", repeated("é", 80) + "..."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compact(c.input), c.expected) << compact(c.input).dump();
  }
}

TEST(ToolInputCompaction, TopLevelValuesAndDeepObjects) {
  // The count of left-out items is stored under the array's key plus "_omitted". An array at the
  // top has no key, so its six dropped items go unrecorded.
  EXPECT_EQ(compact(Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})), Json::array({1, 2, 3, 4})) << "no marker at the top";
  // 161 is the shortest length that is cut.
  EXPECT_EQ(compact(repeated("s", 161)), repeated("s", 160) + "...");
  EXPECT_EQ(compact(7), 7);
  EXPECT_EQ(compact(nullptr), nullptr);

  Json deep = {{"k", repeated("v", 200)}};
  // Depth 3 is where an object turns into text. The dump is 208 characters, 6 before the value,
  // 200 of it and 2 after, so the kept 160 hold the opening and 154 letters.
  const Json rendered = compact_tool_input_value(deep, 3, CompactionLimits{});
  ASSERT_TRUE(rendered.is_string());
  EXPECT_EQ(rendered.get<std::string>(), deep.dump().substr(0, 160) + "...");

  const Json input = {{"content", "x\ny"}};
  const Json copy = input;
  compact(input);
  EXPECT_EQ(input, copy) << "the input is left as it was";
}

}  // namespace
}  // namespace ostrel::context_packs
