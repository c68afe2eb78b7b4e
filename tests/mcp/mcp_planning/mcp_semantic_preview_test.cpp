// The semantic preview of MCP results: the keys it copies and derives, the
// limits that keep it small, and its stability.
#include "mcp/mcp_planning/mcp_semantic_preview.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_literal.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using ostrel::test::j;

std::string spaced(const std::string& text) { return "  " + text + " \n"; }

// Each character takes three bytes in UTF-8, so a limit that counted bytes would cut far too
// early: 270 characters are 810 bytes.
std::string wide(int characters) {
  std::string text;
  for (int i = 0; i < characters; ++i) text += "語";
  return text;
}

// An object of `n` keys "k00".. with values 0..
Json numbered_keys(int n, const std::string& prefix = "k") {
  // The padding makes alphabetical order equal numeric order up to 99; without it "k10" would sort
  // before "k2" and the "first 8 keys" would be different ones.
  Json object = Json::object();
  for (int i = 0; i < n; ++i) object[prefix + (i < 10 ? "0" : "") + std::to_string(i)] = i;
  return object;
}

struct Case {
  std::string what;
  Json input;
  Json preview;
};

void expect_previews(const std::vector<Case>& cases) {
  // A mismatch does not stop the loop, so one run reports every row that differs.
  for (const auto& c : cases) EXPECT_EQ(build_mcp_semantic_preview(c.input), c.preview) << c.what;
}

TEST(McpSemanticPreview, StringsScalarsAndTheFallbacks) {
  const std::string long_text(300, 'x');
  // Exactly at the limit: this one must come back without the "..." mark that the 300-character
  // text gets.
  const std::string exact(260, 'y');
  // When the depth runs out, a container is replaced by its type and its number of members. In the
  // array case each element starts at depth 1, so [2, [3]] keeps the 2 but turns [3] into a count
  // of 1, and the ninth element is dropped. The image row follows the same rule from depth 2: the
  // list uses one level, so its two-member object is only counted.
  expect_previews({
      {"a long string is trimmed, then cut to 260 and marked", Json(spaced(long_text)), Json(long_text.substr(0, 260) + "...")},
      {"a string of 260 characters stays whole", Json(exact), Json(exact)},
      {"characters, not bytes, are counted", Json(wide(270)), Json(wide(260) + "...")},
      {"white space only", Json(" \t "), Json("")},
      {"null", Json(nullptr), Json(nullptr)},
      {"a number", Json(12.5), Json(12.5)},
      {"a boolean", Json(true), Json(true)},
      {"an empty object", Json::object(), Json::object()},
      {"an error object without known keys: its compact value at depth 2", j(R"({"error": "not found", "code": 7})"),
       j(R"({"code": 7, "error": "not found"})")},
      {"a top-level array: 8 elements, each at depth 1",
       j(R"([1, [2, [3]], {"a": {"b": 1}}, 4, 5, 6, 7, 8, 9])"),
       j(R"([1, [2, {"count": 1, "type": "array"}], {"a": {"count": 1, "type": "object"}}, 4, 5, 6, 7, 8])")},
      {"a raw result without payload is previewed whole",
       j(R"({"content": [{"type": "image", "mimeType": "image/png"}], "isError": true})"),
       j(R"({"content": [{"count": 2, "type": "object"}], "isError": true})")},
      {"an empty content list", j(R"({"content": []})"), j(R"({"content": []})")},
  });
}

TEST(McpSemanticPreview, TotalsAndCountsFromTheirPaths) {
  // A total is copied as it came, trimmed if it is text, and matched_total is derived only from a
  // whole number that is not negative. So " 17 " and "+17" give 17, while -3, 12.5 and "1e3" are
  // copied without a count. The twenty-digit text exceeds the largest unsigned 64-bit value, and
  // the search goes on to total_found. A matched_total already copied, even as null, blocks the
  // search.
  expect_previews({
      {"a total is copied and counted", j(R"({"total": 42})"), j(R"({"matched_total": 42, "total": 42})")},
      {"a padded text total", j(R"({"total": " 17 "})"), j(R"({"matched_total": 17, "total": "17"})")},
      {"a plus sign", j(R"({"total": "+17"})"), j(R"({"matched_total": 17, "total": "+17"})")},
      {"a negative total", j(R"({"total": -3})"), j(R"({"total": -3})")},
      {"a fraction", j(R"({"total": 12.5})"), j(R"({"total": 12.5})")},
      {"an exponent text", j(R"({"total": "1e3"})"), j(R"({"total": "1e3"})")},
      {"a copied null is kept and no path is searched", j(R"({"matched_total": null, "total": 5})"),
       j(R"({"matched_total": null, "total": 5})")},
      {"a count is also the returned count", j(R"({"count": 5})"), j(R"({"count": 5, "returned_count": 5})")},
      {"a nested total under data and page_meta",
       j(R"({"data": {"page_meta": {"total_count": 9}}})"),
       j(R"({"data": {"page_meta": {"total_count": 9}}, "matched_total": 9})")},
      {"a text count beyond 64 bits gives way to the next path",
       j(R"({"matched_total_x": 1, "total_hits": "99999999999999999999", "total_found": 3})"),
       j(R"({"matched_total": 3})")},
      {"returned counts under meta", j(R"({"meta": {"returned_count": "4", "total": 10}})"),
       j(R"({"matched_total": 10, "returned_count": 4})")},
  });
}

TEST(McpSemanticPreview, RequiredParamsAndParameterFields) {
  // Nine properties, a to i, are one more than the preview keeps, so the expected list below ends
  // at h.
  Json nine = Json::object();
  for (char c = 'a'; c <= 'i'; ++c) nine[std::string(1, c)] = Json{{"type", "string"}};
  const Json nine_fields = [] {
    Json fields = Json::array();
    for (char c = 'a'; c <= 'h'; ++c) fields.push_back(Json{{"name", std::string(1, c)}, {"type", "string"}});
    return fields;
  }();
  // A field keeps its type only when that is a single string, so ["string", "null"] is dropped.
  // The enum is cut to 6 values, an empty enum and a null default are kept, and a blank
  // description is left out. The required mark appears only on fields that are named as required.
  // A required list nested under parameter is used only when the input has none of its own.
  expect_previews({
      // No known key is left, so the input's compact value stands for it.
      {"a text required stops the search", j(R"({"required": "a", "required_params": ["b"]})"),
       j(R"({"required": "a", "required_params": ["b"]})")},
      {"names trimmed, others skipped", j(R"({"required": [" a ", 5, "b", "  "]})"), j(R"({"required_params": ["a", "b"]})")},
      {"ten names give the first 8",
       j(R"({"required_params": ["n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10"]})"),
       j(R"({"required_params": ["n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"]})")},
      {"nine properties give the first 8 in key order", Json{{"properties", nine}}, Json{{"parameter_fields", nine_fields}}},
      {"a field's type list, enum, default, description and required",
       j(R"({"properties": {"q": {"type": ["string", "null"], "enum": [], "default": null,
                                  "description": "  the query  "},
                            "n": {"type": "integer", "enum": [1, 2, 3, 4, 5, 6, 7], "description": " "}},
             "required": ["n"]})"),
       j(R"({"parameter_fields": [{"enum": [1, 2, 3, 4, 5, 6], "name": "n", "required": true, "type": "integer"},
                                  {"default": null, "description": "the query", "enum": [], "name": "q"}],
             "required_params": ["n"]})")},
      {"a schema under parameter uses its required",
       j(R"({"parameter": {"properties": {"q": {"type": "string"}}, "required": ["q"]}})"),
       j(R"({"parameter_fields": [{"name": "q", "required": true, "type": "string"}], "required_params": ["q"]})")},
      {"the input's own required wins over parameter's",
       j(R"({"required_params": ["x"], "parameter": {"properties": {"q": {}}, "required": ["q"]}})"),
       j(R"({"parameter_fields": [{"name": "q"}], "required_params": ["x"]})")},
  });
}

TEST(McpSemanticPreview, CandidateToolsNamesAndCategories) {
  // The limit of 8 counts elements examined, not kept, so seven skipped numbers still push out the
  // ninth tool. Names are looked for under name, title, then tool_name, and the first key present
  // decides: a title of 7 yields no name even with a tool_name beside it. Categories sort by
  // falling count and then by key, so a comes before b at 2. The text count "7" is not listed, but
  // it is included in the total of 4.
  expect_previews({
      {"strings and objects of tools",
       j(R"({"tools": [" search ", {"name": "x", "inputSchema": {}}, 3, {}, "  "]})"),
       j(R"({"candidate_tool_names": ["x"], "candidate_tools": ["search", {"name": "x"}]})")},
      {"only strings give no names", j(R"({"tools": ["a", "b"]})"), j(R"({"candidate_tools": ["a", "b"]})")},
      {"tool_names supply the names", j(R"({"tool_names": ["a", " ", "b"]})"), j(R"({"candidate_tool_names": ["a", "b"]})")},
      {"the first name key present decides, an empty name counts",
       j(R"({"tools": [{"title": 7, "tool_name": "t"}, {"name": "", "title": "T"}, {"tool_name": " inner "}]})"),
       j(R"({"candidate_tool_names": ["", "inner"],
             "candidate_tools": [{"title": 7, "tool_name": "t"}, {"name": "", "title": "T"}, {"tool_name": "inner"}]})")},
      {"a ninth element is never examined", j(R"({"tools": ["a", 2, 3, 4, 5, 6, 7, 8, {"name": "ninth"}]})"),
       j(R"({"candidate_tools": ["a"]})")},
      {"category counts by count, then key",
       j(R"({"categories": {"b": 2, "a": 2, "c": 5, "d": "7"}})"),
       j(R"({"categories": [{"count": 5, "name": "c"}, {"count": 2, "name": "a"}, {"count": 2, "name": "b"}],
             "total_categories": 4})")},
      {"categories without counts", j(R"({"categories": {"x": "n/a"}})"), j(R"({"total_categories": 1})")},
      {"a category list", j(R"({"categories": [" a ", "b"]})"), j(R"({"categories": ["a", "b"], "total_categories": 2})")},
      {"a null category value", j(R"({"categories": null})"), j(R"({"categories": null})")},
  });
}

TEST(McpSemanticPreview, ContainersAndDepthCounting) {
  // A container key starts at depth 3: the list takes it to 2 for its item, 1 for "a" and 0 for
  // "b", which is then only counted. The limit of 4 applies to containers actually copied, so a
  // string under data leaves its place to hits, and activities is still left out.
  expect_previews({
      {"depth 3 under a container key",
       j(R"({"results": [{"a": {"b": {"c": [1, 2]}}}]})"),
       j(R"({"results": [{"a": {"b": {"count": 1, "type": "object"}}}]})")},
      {"the first 4 container keys in list order",
       j(R"({"data": [1], "results": [2], "rows": [3], "items": [4], "hits": [5]})"),
       j(R"({"data": [1], "items": [4], "results": [2], "rows": [3]})")},
      {"a string under data is neither copied nor counted",
       j(R"({"data": "x", "results": [2], "rows": [3], "items": [4], "hits": [5], "activities": [6]})"),
       j(R"({"hits": [5], "items": [4], "results": [2], "rows": [3]})")},
  });
  // Objects keep their priority keys whole, then other keys up to 8 entries.
  Json ten_priority = Json::object();
  for (const char* key : {"status", "url", "name", "title", "category", "type", "description", "summary", "tool_name",
                          "count"})
    ten_priority[key] = "v";
  // With ten priority keys the limit of 8 is already passed. They all stay, and none of the five z
  // keys gets in.
  Json mixed = ten_priority;
  mixed.update(numbered_keys(5, "z"));
  EXPECT_EQ(compact_semantic_value(mixed, 1), ten_priority);
  Json five_priority{{"status", 1}, {"url", 2}, {"name", 3}, {"title", 4}, {"count", 5}};
  Json five_and_five = five_priority;
  five_and_five.update(numbered_keys(5));
  Json kept = five_priority;
  // Five priority keys leave three places out of 8, which go to k00, k01 and k02.
  kept.update(numbered_keys(3));
  EXPECT_EQ(compact_semantic_value(five_and_five, 1), kept);
  EXPECT_EQ(compact_semantic_value(numbered_keys(20), 1), numbered_keys(8));
  EXPECT_EQ(compact_semantic_value(j("[[1], {}]"), 0), j(R"({"count": 2, "type": "array"})"));
  // The scalar form allows two levels: the inner lists are opened and cut to 8, and the [1] under
  // "a" is only counted.
  EXPECT_EQ(compact_semantic_scalar(j("[[1, 2, 3, 4, 5, 6, 7, 8, 9], {\"a\": [1]}]")),
            j(R"([[1, 2, 3, 4, 5, 6, 7, 8], {"a": {"count": 1, "type": "array"}}])"));
}

TEST(McpSemanticPreview, FirstCountOfPaths) {
  // Paths are tried in order, and one that ends in an unusable value gives way to the next. So "x"
  // under a.b leads to c, while "007" is accepted as 7.
  const std::vector<std::vector<std::string_view>> paths{{"a", "b"}, {"c"}};
  EXPECT_EQ(first_u64_paths(j(R"({"a": {"b": "x"}, "c": 4})"), paths), 4u);
  EXPECT_EQ(first_u64_paths(j(R"({"a": {"b": "007"}, "c": 4})"), paths), 7u);
  // An array cannot be entered by key and -1 is no count, so both paths fail and nothing is
  // returned.
  EXPECT_EQ(first_u64_paths(j(R"({"a": [1], "c": -1})"), paths), std::nullopt);
  EXPECT_EQ(first_u64_paths(j("[1]"), paths), std::nullopt);
}

TEST(McpSemanticPreview, AHugeResultIsBoundedAndTheSameInputGivesTheSameText) {
  Json rows = Json::array();
  // Each list is roughly half a megabyte of text, and five keys share it, one more than the
  // preview takes.
  for (int i = 0; i < 500; ++i) rows.push_back(Json{{"id", i}, {"text", std::string(1000, 'r')}, {"tags", {1, 2, 3}}});
  Json input{{"results", rows}, {"rows", rows}, {"items", rows}, {"hits", rows}, {"mechanisms", rows},
             {"status", std::string(5000, 's')}, {"total", 500}};
  const Json preview = build_mcp_semantic_preview(input);
  EXPECT_FALSE(preview.contains("mechanisms")) << "at most 4 containers";
  EXPECT_EQ(preview["results"].size(), 8u);
  // The 1,000 characters are cut to 260 plus three dots, also for a string inside a list's
  // element.
  EXPECT_EQ(preview["results"][0]["text"].get<std::string>().size(), 263u);
  EXPECT_EQ(preview["status"].get<std::string>().size(), 263u);
  // Four lists of 8 rows at about 300 bytes each come to some 10,000 bytes, so the bound leaves
  // room but still catches a limit that no longer applies.
  EXPECT_LT(infra::json_dump(preview).size(), 40'000u);
  // The serialized texts are compared because they also cover the order of the keys.
  EXPECT_EQ(infra::json_dump(build_mcp_semantic_preview(input)), infra::json_dump(preview));
}

}  // namespace
}  // namespace ostrel::mcp
