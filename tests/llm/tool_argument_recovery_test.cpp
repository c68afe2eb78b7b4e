/*
 * Checks how broken tool-call arguments are read, and what is recorded when they cannot be. The
 * tolerant parse either yields a non-empty object or nothing, and says separately whether it had
 * to close the text itself. Such a repair is held to file writes and appends whose content string
 * is complete, so that a cut-off file is not taken for a whole one. The string-field scanner and
 * the brace counter work on text that need not be valid JSON, and each is also tested alone. The
 * malformed-call record keeps the reason, a bounded preview and hints about the intended write.
 */
#include "llm/tool_argument_recovery.hpp"

#include <gtest/gtest.h>

namespace ostrel::llm {
namespace {

using infra::Json;

TEST(ToolArgumentRecovery, TolerantParseOfBrokenArgumentTexts) {
  struct Case {
    std::string raw;
    std::optional<std::string> expected;  // compact JSON of the arguments, or none
    bool repaired;
  };
  // A write that lacks only its closing brace. The braces and escaped quotes inside the content
  // string must not be counted as structure.
  const std::string write_head = R"({"action":"write","path":"a.txt","content":"hi {there} \"x\"")";
  // Prose around a single object is skipped, but two objects are ambiguous and give none. A
  // missing brace is added only when action is exactly "write" or "append", a `path` is there and
  // the content string is closed. "Write", a `path_ref` alone, an open list or a dangling key is
  // refused. The case with `meta` needs two braces, and empty content is accepted.
  const std::vector<Case> cases = {
      {R"( {"a":1} )", R"({"a":1})", false},
      {"{}", std::nullopt, false},
      {"[1,2]", std::nullopt, false},
      {"42", std::nullopt, false},
      {R"("text")", std::nullopt, false},
      {"   ", std::nullopt, false},
      {R"("{\"q\":\"x\"}")", R"({"q":"x"})", false},
      {R"(Sure, here: {"q":"x"} done.)", R"({"q":"x"})", false},
      {R"({"a":1} and {"b":2})", std::nullopt, false},
      {R"(x {"action":"write","path":"p","content":"c"} y {"b":2})", std::nullopt, false},
      {write_head, R"({"action":"write","content":"hi {there} \"x\"","path":"a.txt"})", true},
      {write_head + ",\n   ", R"({"action":"write","content":"hi {there} \"x\"","path":"a.txt"})", true},
      {R"({"action":"write","path":"a","content":"cut off)", std::nullopt, false},
      {R"({"action":"write","path":"a","content":"ends in \)", std::nullopt, false},
      {R"({"action":"Write","path":"a","content":"c")", std::nullopt, false},
      {R"({"action":"append","path_ref":"h1","content":"c")", std::nullopt, false},
      {R"({"action":"append","path":"a","content":"","meta":{"k":"v")", R"({"action":"append","content":"","meta":{"k":"v"},"path":"a"})", true},
      {R"({"action":"append","path":"a","content":"c","list":[1)", std::nullopt, false},
      {R"({"action":"write","path":"a","content":"c","next":)", std::nullopt, false},
      {R"({"action":"write","path":"a","content":"c"}})", std::nullopt, false},
  };
  for (const Case& c : cases) {
    ToolArgumentRecoveryDetails details = parse_tool_arguments_with_recovery_details(c.raw);
    if (c.expected) {
      ASSERT_TRUE(details.arguments) << c.raw;
      // The dump sorts its keys, which is why the expected texts list "content" before "path"
      // whatever the input order.
      EXPECT_EQ(infra::json_dump(*details.arguments), *c.expected) << c.raw;
    } else {
      EXPECT_FALSE(details.arguments) << c.raw;
    }
    // Finding an object inside prose or inside a JSON string does not count as a repair. Only
    // adding the missing end does.
    EXPECT_EQ(details.repaired, c.repaired) << c.raw;
  }
}

TEST(ToolArgumentRecovery, StringFieldScannerReadsOnlyTheFirstOccurrenceRaw) {
  // The scanner looks at the first quoted "action" and no further. In the third case that one is a
  // value, followed by a comma and not a colon, so the real key after it is not reached. Escapes
  // come back undecoded, and an empty string is a found value, unlike none.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {R"({"action" :  "write"})", "action", "write"},
      {R"({"action":"a\"b"})", "action", R"(a\"b)"},
      {R"({"mode":"action","action":"write"})", "action", std::nullopt},
      {R"({"action":5})", "action", std::nullopt},
      {R"({"action":"unterminated)", "action", std::nullopt},
      {R"({"action")", "action", std::nullopt},
      {R"({"path":"")", "path", ""},
  };
  for (const auto& [text, key, expected] : cases) EXPECT_EQ(extract_json_string_field(text, key), expected) << text;
}

TEST(ToolArgumentRecovery, UnclosedBraceCountIgnoresStrings) {
  // A prefix is balanced when it holds an object, ends outside a string and never closes more than
  // it opened. In the fourth text the quoted brace is ignored, so both objects are still open. In
  // "}{" the count stops at the first brace, and the later one is not counted.
  const std::vector<std::tuple<std::string, bool, std::size_t>> cases = {
      {"", false, 0},
      {"no braces", false, 0},
      {R"({"a":"{{"})", true, 0},
      {R"({"a":{"b":"\"}")", true, 2},
      {R"({"a":"open)", false, 1},
      {"}{", false, 0},
  };
  for (const auto& [text, balanced, open] : cases) {
    UnclosedObjects counted = unclosed_object_brace_count(text);
    EXPECT_EQ(counted.balanced_prefix, balanced) << text;
    EXPECT_EQ(counted.open_objects, open) << text;
  }
}

TEST(ToolArgumentRecovery, SmallReaders) {
  // Case and surrounding blanks are ignored here, whereas the repair above refuses "Write".
  EXPECT_TRUE(is_files_write_append_action(" Write "));
  EXPECT_TRUE(is_files_write_append_action("APPEND"));
  EXPECT_FALSE(is_files_write_append_action(""));
  EXPECT_FALSE(is_files_write_append_action("read"));

  EXPECT_EQ(parse_optional_prompt_string(Json("  a word  ")), "a word");
  // The word null in any case, blank text and values that are not strings all read as no value.
  for (const std::optional<Json>& value : std::vector<std::optional<Json>>{
           std::nullopt, Json(" NuLL "), Json("  "), Json(3), Json(nullptr)}) {
    EXPECT_EQ(parse_optional_prompt_string(value), std::nullopt);
  }
  EXPECT_FALSE(parse_nonempty_json_object("{} "));
  EXPECT_TRUE(parse_nonempty_json_object(R"( {"a":null} )"));
}

TEST(MalformedToolInput, RecordsReasonCategoryPreviewAndHints) {
  // The content is cut off in the middle of its string, yet the action and path hints are still
  // found.
  Json record = build_malformed_tool_input("invalid_or_truncated_tool_arguments",
                                           R"({"action":"write","path":"p.txt","path_ref":"ref-1","content":"x)",
                                           "openai", "files", true, false);
  EXPECT_EQ(infra::json_dump(record),
            R"({"__action_hint":"write","__category":"invalid_arguments","__malformed_tool_call":true,)"
            R"("__path_hint":"ref-1","__provider":"openai",)"
            R"("__reason":"invalid_or_truncated_tool_arguments","__repaired":true,"__retryable":true,)"
            R"("__strict_fallback_used":false,"__tool_name":"files",)"
            R"("raw_arguments_len":64,"raw_arguments_preview":"{\"action\":\"write\",\"path\":\"p.txt\",)"
            R"(\"path_ref\":\"ref-1\",\"content\":\"x"})")
      << "\"path_ref\" wins over \"path\"";

  struct Case {
    std::string reason;
    std::string category;
    bool retryable;
  };
  // Two reasons can share a category and still differ in whether a retry is worthwhile, as missing
  // arguments and a missing name do.
  for (const Case& c : std::vector<Case>{{"missing_tool_arguments", "missing_fields", true},
                                         {"missing_tool_name", "missing_fields", false},
                                         {"something_else", "unknown", false}}) {
    Json r = build_malformed_tool_input(c.reason, R"({"action":"read","path":"p"})", "gemini", "", false, true);
    EXPECT_EQ(r["__category"], c.category) << c.reason;
    EXPECT_EQ(r["__retryable"], c.retryable) << c.reason;
    EXPECT_FALSE(r.contains("__action_hint") || r.contains("__path_hint")) << "hints only for write and append";
  }

  // The character takes three bytes, so ten of them give 30: the recorded length counts bytes, not
  // characters.
  const std::string cjk = "\xe6\x96\x87";
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += cjk;
  EXPECT_EQ(build_malformed_tool_input("r", ten, "p", "t", false, false)["raw_arguments_len"], 30);
  // A preview of exactly 600 stays whole. One more character cuts it back to 600, with the marker
  // added on top.
  std::string exact(600, 'a');
  EXPECT_EQ(build_malformed_tool_input("r", exact, "p", "t", false, false)["raw_arguments_preview"], exact);
  EXPECT_EQ(build_malformed_tool_input("r", exact + "b", "p", "t", false, false)["raw_arguments_preview"],
            exact + "...");
  // Without a `path_ref`, the hint falls back to `path`.
  Json path_hint = build_malformed_tool_input("r", R"({"action":"append","path":"p")", "p", "t", false, false);
  EXPECT_EQ(path_hint["__path_hint"], "p");
}

}  // namespace
}  // namespace ostrel::llm
