// The compact prompt view of search rows: which members a row keeps, the one
// short text it carries (cut by characters in any script), the view record's
// two written forms, and the shape tests for rows of a result.
#include <gtest/gtest.h>

#include <string>

#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_context/prompt_view.hpp"
#include "tools/tool_results/prompt_view.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::repeat;

TEST(PromptViewRow, KeepsListedMembersAndOneText) {
  struct Case {
    const char* name;
    Json row;
    Json expected;
  };
  // At most one text survives per row. `abstract` comes before `snippet`, and a candidate that is
  // blank or not text gives way to the next. A description is stored under `snippet`, so readers
  // of the row have fewer keys to handle. Claims, full text and raw data are dropped, while a
  // score of 0 counts as a value and stays.
  const std::vector<Case> cases{
      {"abstract wins over snippet",
       {{"title", " T "}, {"abstract", "A"}, {"snippet", "S"}, {"claims", "C"}, {"raw", {{"x", 1}}}},
       {{"title", "T"}, {"abstract", "A"}}},
      {"a number abstract is passed over", {{"abstract", 5}, {"snippet", " s "}}, {{"snippet", "s"}}},
      {"description is stored as snippet", {{"description", "d"}, {"full_text", "f"}}, {{"snippet", "d"}}},
      {"blank candidates give no text", {{"abstract", "  "}, {"inventors", Json::array({"a", "b"})}},
       {{"inventors", Json::array({"a", "b"})}}},
      {"null title dropped, zero score kept", {{"title", nullptr}, {"score", 0}, {"rank", 1}},
       {{"score", 0}, {"rank", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_search_row_for_prompt_view(c.row), c.expected) << c.name;

  // A non-object row is compacted as a value: a string is trimmed and cut to 260 characters.
  auto plain = compact_search_row_for_prompt_view(Json("  " + repeat("x", 300)));
  EXPECT_EQ(plain.get<std::string>(), repeat("x", 260) + "...");
  // Nested containers are shortened one level deep.
  auto nested = compact_search_row_for_prompt_view(Json{{"ipc", Json::array({1, 2, 3, 4, 5, 6, 7, 8})}});
  EXPECT_EQ(nested["ipc"].size(), 7U);  // six items and the marker of the rest
}

TEST(PromptViewRow, TextIsCutByCharactersInEveryScript) {
  struct Case {
    const char* unit;
    std::size_t length;
    bool cut;
  };
  // The limit is 360 characters, not bytes: 360 of the three-byte CJK character take 1080 bytes
  // and must still come back whole. The rows with 361 sit just past the limit. They lose one
  // character and gain three dots, so the cut text is longer than its source.
  for (const auto& c : std::vector<Case>{{"a", 360, false},
                                         {"a", 1000, true},
                                         {"\xe7\x89\xb9", 360, false},          // a CJK character
                                         {"\xe7\x89\xb9", 361, true},
                                         {"\xf0\x9f\x94\xac", 400, true},       // an emoji outside the BMP
                                         {"\xd0\x96", 361, true}}) {            // Cyrillic
    auto row = compact_search_row_for_prompt_view(Json{{"description", repeat(c.unit, c.length)}});
    const auto text = row["snippet"].get<std::string>();
    if (c.cut) {
      // The expected text is built from whole units, so a cut inside a multi-byte character would
      // fail here.
      EXPECT_EQ(text, repeat(c.unit, 360) + "...") << c.unit << " x" << c.length;
      EXPECT_EQ(infra::utf8_char_count(text), 363U);
    } else {
      EXPECT_EQ(text, repeat(c.unit, c.length)) << c.unit << " x" << c.length;
    }
  }
}

TEST(PromptView, BuildsFromPatentSearchAndNothingForOtherResults) {
  const Json result{{"returned_count", 2},
                    {"matched_total", 40},
                    {"results",
                     {{{"patent_number", "US1"}, {"title", "First"}, {"claims", "long claims"}, {"abstract", "A1"}},
                      {{"patent_number", "US2"}, {"title", "Second"}, {"abstract", repeat("d", 1000)}, {"full_text", "f"}}}}};
  auto view = build_prompt_view_data("patent_search", Json::object(), result);
  // An assertion rather than an expectation, because the lines below dereference the view and
  // would have undefined behaviour if it were empty.
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->kind, "patent_paper_search");
  ASSERT_TRUE(view->rows.has_value());
  ASSERT_EQ(view->rows->size(), 2U);
  // The source rows have no rank, so it is assigned from their position, starting at 1. The same
  // row compaction as above applies, which removes the claims here and cuts the long abstract
  // below.
  EXPECT_EQ((*view->rows)[0], (Json{{"rank", 1}, {"patent_number", "US1"}, {"title", "First"}, {"abstract", "A1"}}));
  EXPECT_EQ((*view->rows)[1], (Json{{"rank", 2}, {"patent_number", "US2"}, {"title", "Second"}, {"abstract", repeat("d", 360) + "..."}}));

  EXPECT_FALSE(build_prompt_view_data("exec", Json::object(), Json{{"stdout", "hi"}, {"exit_code", 0}}));
}

TEST(PromptView, RecordFormsAgreeAndReadBack) {
  auto empty = build_search_prompt_view("web_search", {});
  // With no rows the member is still set and holds an empty list, which differs from an absent
  // one. The summary, in contrast, is absent.
  ASSERT_TRUE(empty.rows.has_value());
  EXPECT_TRUE(empty.rows->empty());
  EXPECT_FALSE(empty.summary.has_value());
  ASSERT_EQ(empty.usage_hints.size(), 1U);
  // Pins the exact length of the hint, so a rewording that changes its character count must update
  // this number too.
  EXPECT_EQ(infra::utf8_char_count(empty.usage_hints[0]), 201U);

  auto view = build_search_prompt_view("web_search", {Json{{"title", "t"}, {"url", "https://a.example/"}}});
  const auto text = prompt_view_to_json_text(view);
  // Declared order in the text, no summary key, every other key present.
  EXPECT_TRUE(text.starts_with(R"({"schema_version":1,"kind":"web_search","basis":"returned_rows",)")) << text;
  EXPECT_EQ(text.find("\"summary\""), std::string::npos);
  const auto value = prompt_view_to_json_value(view);
  // The text and the value are produced by separate functions, so this guards against a member
  // being added to one and forgotten in the other. Reading the value back must then restore an
  // equal record.
  EXPECT_EQ(value, Json::parse(text));
  EXPECT_EQ(read_prompt_view(value), view);
  EXPECT_EQ(value["omitted_paths"][0], "$.results[*].claims");
  EXPECT_EQ(value["completeness"], "all_returned_rows_compact");
}

TEST(PromptView, RowsPointerAndStructuredRows) {
  struct Case {
    const char* name;
    Json value;
    std::optional<std::string> pointer;
    bool structured;
  };
  // A candidate member counts only when it is an array, so an object under `results` gives way to
  // `rows`. Arrays of objects are structured and arrays of strings are not. An empty array has no
  // row to judge by, so a count must vouch for it: `returned_count` of 0 is enough, and so is the
  // text "3" nested under data, meta, total.
  const std::vector<Case> cases{
      {"results object, rows array", {{"results", {{"a", 1}}}, {"rows", {{{"id", 1}}}}}, "/rows", true},
      {"data docs only", {{"data", {{"docs", {{{"id", 1}}}}}}}, "/data/docs", true},
      {"results of strings", {{"results", {"a", "b"}}}, "/results", false},
      {"empty results with returned_count 0", {{"results", Json::array()}, {"returned_count", 0}}, "/results", true},
      {"empty results with a nested total", {{"hits", Json::array()}, {"data", {{"meta", {{"total", "3"}}}}}},
       "/hits", true},
      {"empty results, no count", {{"results", Json::array()}, {"note", "none"}}, "/results", false},
      {"no rows at all", {{"status", "ok"}}, std::nullopt, false},
      {"not an object", Json::array({1, 2}), std::nullopt, false},
  };
  // The two answers are checked separately because a pointer does not imply structured rows:
  // `results` holding strings still yields "/results".
  for (const auto& c : cases) {
    EXPECT_EQ(search_rows_pointer(c.value), c.pointer) << c.name;
    EXPECT_EQ(looks_like_structured_rows_result(c.value), c.structured) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::tools
