// Cutting result values for the model: the exact excerpt, the text form of a
// tool-result content and the depth-driven compaction, all counted in
// characters across scripts.
#include <gtest/gtest.h>

#include <string>

#include <fmt/core.h>

#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/model_context_compaction.hpp"
#include "tools/tool_results/prompt_view.hpp"
#include "tools/tool_results/value_excerpt.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::repeat;

// One value with its limit and expected outcome. total_chars is the length of the uncut text, so
// it stays the same however small the limit is.
struct ExcerptCase {
  const char* name;
  Json value;
  std::size_t max_chars;
  std::optional<std::string> excerpt;  // none: the value comes back whole
  std::size_t total_chars;
};

// The text being cut is the bare content for a string and the compact JSON for other values. So
// "abc" has length 3, while ["ab"] has length 6 with its brackets and quotes, and a limit of 5
// loses only the closing bracket.
TEST(ValueExcerpt, CutsTheValuesTextByCharacters) {
  const std::vector<ExcerptCase> cases = {
      {"six letters, limit 3", Json("abcdef"), 3, "abc", 6},
      {"number", Json(12345), 3, "123", 5},
      {"array at its length", Json::parse("[1,2,3]"), 7, std::nullopt, 7},
      {"array cut", Json::parse("[1,2,3]"), 5, "[1,2,", 7},
      {"string counts without quotes", Json("abc"), 3, std::nullopt, 3},
      {"strings in an array count quotes", Json::parse(R"(["ab"])"), 5, "[\"ab\"", 6},
      {"CJK", Json("\u4e2d\u6587\u6587\u672c"), 2, "\u4e2d\u6587", 4},
      {"emoji", Json("\U0001F600\U0001F601\U0001F602"), 1, "\U0001F600", 3},
      {"mixed scripts", Json("a\u00e9\u4e2d\U0001F600b"), 4, "a\u00e9\u4e2d\U0001F600", 5},
      {"empty string, limit 0", Json(""), 0, std::nullopt, 0},
      {"limit 0 cuts a non-empty text", Json("x"), 0, "", 1},
  };
  // A text exactly as long as its limit is not cut: [1,2,3] with limit 7 comes back whole. At
  // limit 0 the empty string still fits, but "x" becomes an excerpt that is present and empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ValueExcerpt excerpt = value_excerpt(c.value, c.max_chars);
    EXPECT_EQ(excerpt.total_chars, c.total_chars);
    EXPECT_EQ(excerpt.truncated, c.excerpt.has_value());
    EXPECT_EQ(excerpt.excerpt, c.excerpt);
    // Excerpt and payload exclude each other: a cut value carries only the excerpt, an uncut one
    // only the payload.
    if (c.excerpt) EXPECT_FALSE(excerpt.payload);
    else EXPECT_EQ(excerpt.payload, c.value);
  }
}

// A prefix limit beyond the end returns the whole text. Content that is a string is passed through
// with no quotes or escapes, while other values become compact JSON with sorted keys and unescaped
// non-ASCII letters.
TEST(ValueExcerpt, ExactPrefixAndContentText) {
  EXPECT_EQ(exact_prefix_chars("\u4e2d\u6587\U0001F600x", 3), "\u4e2d\u6587\U0001F600");
  EXPECT_EQ(exact_prefix_chars("ab", 5), "ab");
  EXPECT_EQ(serialize_tool_result_content(Json("say \"hi\"\n")), "say \"hi\"\n");
  EXPECT_EQ(serialize_tool_result_content(Json::parse("[1,2]")), "[1,2]");
  EXPECT_EQ(serialize_tool_result_content(Json(true)), "true");
  EXPECT_EQ(serialize_tool_result_content(Json::parse(R"({"b":1,"a":"\u00e9"})")), "{\"a\":\"\u00e9\",\"b\":1}");
}

// The size follows the text the view is written as: members in declared order, empty lists
// included, the unset rows left out. The CJK basis counts as one character though it takes three
// bytes.
TEST(ValueExcerpt, PromptViewSizeIsItsCompactTextInCharacters) {
  ToolResultPromptViewV1 view{.schema_version = 1, .kind = "web_search", .basis = "\u4e2d", .completeness = "all"};
  const std::string text = R"({"schema_version":1,"kind":"web_search","basis":"中","completeness":"all",)"
                           R"("omitted_fields":[],"omitted_paths":[],"usage_hints":[]})";
  EXPECT_EQ(serialized_len(view), infra::utf8_char_count(text));
}

// The 220 limit includes the dots: 221 characters become 217 plus "...", again 220 in length.
TEST(ModelContextCompaction, StringsAreTrimmedAndCutTo220Characters) {
  EXPECT_EQ(truncate_for_model_context(repeat("a", 220)), repeat("a", 220));
  EXPECT_EQ(truncate_for_model_context(repeat("a", 221)), repeat("a", 217) + "...");
  EXPECT_EQ(truncate_for_model_context(" \n hi \t"), "hi");
  // Characters, not bytes: 221 CJK characters (663 bytes) and 221 emoji.
  EXPECT_EQ(truncate_for_model_context(repeat("\u4e2d", 221)), repeat("\u4e2d", 217) + "...");
  EXPECT_EQ(truncate_for_model_context(repeat("\U0001F600", 220)), repeat("\U0001F600", 220));
  // Trimming comes before cutting. The leading ideographic space is dropped first, so 217 emoji
  // remain; cutting first would have spent one place on the space.
  EXPECT_EQ(truncate_for_model_context("\u3000" + repeat("\U0001F600", 221)), repeat("\U0001F600", 217) + "...");
  // Strings are trimmed even at depth 0.
  EXPECT_EQ(compact_value_for_model_context(Json("  padded  "), 0), Json("padded"));
}

// Gives 0 to n-1, so numbers(6) is the start of numbers(10) and a comparison also proves that the
// leading items are the ones kept.
Json numbers(int n) {
  Json array = Json::array();
  for (int i = 0; i < n; ++i) array.push_back(i);
  return array;
}

Json object_of(int members) {
  Json object = Json::object();
  // The zero padding makes key order equal number order; without it k10 would sort before k2 and
  // object_of(6) would not be the first six keys.
  for (int i = 0; i < members; ++i) object[fmt::format("k{:02}", i)] = i;
  return object;
}

// Arrays of ten keep six items at depth 1 and three at depth 0; an object of twenty keeps its
// members at depth 2 and six at depth 0.
TEST(ModelContextCompaction, DepthChoosesWideOrNarrowCuts) {
  EXPECT_EQ(compact_value_for_model_context(numbers(10), 1), numbers(6));
  EXPECT_EQ(compact_value_for_model_context(numbers(10), 0), numbers(3));
  EXPECT_EQ(compact_value_for_model_context(object_of(20), 2).size(), 20u);
  const Json narrow = compact_value_for_model_context(object_of(20), 0);
  EXPECT_EQ(narrow, object_of(6)) << "the six keys that sort first";
  // Scalars and empty containers have nothing to cut and come back unchanged at the depths tried.
  for (const Json& scalar : {Json(nullptr), Json(true), Json(1.5), Json(-3), Json::array(), Json::object()})
    for (std::size_t depth : {0u, 1u, 3u}) EXPECT_EQ(compact_value_for_model_context(scalar, depth), scalar);

  // Depth 0 does not end the descent: the innermost [1,2,3,4] is still cut to [1,2,3].
  const Json nested = Json::parse("[[[1,2,3,4],[5],[6],[7]],2,3,4]");
  EXPECT_EQ(compact_value_for_model_context(nested, 0), Json::parse("[[[1,2,3],[5],[6]],2,3]"))
      << "three items at every level, however deep";
}

// At depth 1 an ordinary list inside the object already gets the narrow cut, three rows of six
// members each, while top_urls keeps four entries.
TEST(ModelContextCompaction, ShortListKeysOnlyInTheWideModeAndOnlyForArrays) {
  Json rows = Json::array();
  for (int i = 0; i < 10; ++i) rows.push_back(object_of(8));
  Json urls = Json::array();
  // The padding around the URLs shows that entries of a short list are trimmed as well.
  for (int i = 0; i < 10; ++i) urls.push_back(" url " + std::to_string(i) + " ");
  const Json value{{"ordinary", rows}, {"top_urls", urls}};

  const Json compacted = compact_value_for_model_context(value, 1);
  ASSERT_EQ(compacted["ordinary"].size(), 3u);
  EXPECT_EQ(compacted["ordinary"][0], object_of(6));
  EXPECT_EQ(compacted["top_urls"], Json::parse(R"(["url 0","url 1","url 2","url 3"])"));

  Json preview{{"preview_rows", numbers(10)}};
  EXPECT_EQ(compact_value_for_model_context(preview, 2)["preview_rows"], numbers(6));
  // At depth 0 the key has no effect, and the list gets the usual three items.
  EXPECT_EQ(compact_value_for_model_context(preview, 0)["preview_rows"], numbers(3));
  // A string under such a key is handled as a plain string.
  EXPECT_EQ(compact_value_for_model_context(Json{{"top_urls", "  one  "}}, 1), (Json{{"top_urls", "one"}}));

  Json late = object_of(6);
  late["preview_rows"] = numbers(10);  // sorts after k00..k05: dropped at depth 0
  EXPECT_FALSE(compact_value_for_model_context(late, 0).contains("preview_rows"));
}

}  // namespace
}  // namespace ostrel::tools
