// Web-search-like MCP results of several servers' shapes reduced to one shape.
#include <gtest/gtest.h>

#include <filesystem>

#include "infra/text/json.hpp"
#include "support/text_files.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"
#include "support/test_paths.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::string_view alias = "mcp_websearch__search";

using ::ostrel::test::structured;
// Puts the payload into a single text content block as a JSON string, so a case built this way
// passes only if the normaliser parses that text before it looks for rows.
Json as_text(const Json& payload) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", infra::json_dump(payload)}}})}};
}

// Compares rows by their JSON value alone. The typed fields beside it, such as snippet and
// references, are checked in the excerpt test.
std::vector<Json> row_values(const NormalizedWebSearchLikeResult& result) {
  std::vector<Json> values;
  for (const auto& row : result.rows) values.push_back(row.value);
  return values;
}

// Passes null arguments throughout, so the rows and the decision to accept the result rest on the
// result alone.
TEST(WebSearchNormaliser, ReadsTheRowLayoutsOfSeveralServers) {
  struct Case {
    std::string what;
    Json result;
    std::vector<Json> rows;
  };
  // The hit already uses the output key names, so it comes out unchanged. Cases that reuse it test
  // where the list is found, not how keys are renamed.
  const Json hit{{"title", "Solar cells"}, {"url", "https://a.example/solar"}, {"snippet", "Efficiency rose."}};
  const Json hit_value{{"title", "Solar cells"}, {"url", "https://a.example/solar"}, {"snippet", "Efficiency rose."}};
  // Expected rows hold just the keys that could be read: the score "high" is not a number and
  // vanishes, while 0.5 stays. Text is trimmed, so " Wind " becomes "Wind", and dates stay as the
  // text they came in. A reference differs from a row in that its missing name is written as null
  // instead of being left out.
  const std::vector<Case> cases = {
      {"results list", structured({{"results", {hit}}}), {hit_value}},
      {"bare array as JSON text", as_text(Json::array({hit})), {hit_value}},
      {"organic results with link, description and source",
       structured({{"organic_results",
                    {{{"name", " Wind "}, {"link", "https://b.example"}, {"description", "Turbines"},
                      {"source", "b.example"}, {"date", "2024-05-01"}, {"rank", 1}, {"score", 0.5}}}}}),
       {Json{{"title", "Wind"}, {"url", "https://b.example"}, {"snippet", "Turbines"}, {"site_name", "b.example"},
             {"published_at", "2024-05-01"}, {"rank", 1}, {"score", 0.5}}}},
      {"articles with headline, href, summary, domain, published_at",
       structured({{"articles",
                    {{{"headline", "Tides"}, {"href", "https://c.example"}, {"summary", "Moon"},
                      {"domain", "c.example"}, {"published_at", "2023"}, {"score", "high"}}}}}),
       {Json{{"title", "Tides"}, {"url", "https://c.example"}, {"snippet", "Moon"}, {"site_name", "c.example"},
             {"published_at", "2023"}}}},
      {"nested data hits with text_preview and display_url",
       structured({{"data", {{"hits", {{{"title", "Geo"}, {"url", "https://d.example"}, {"text_preview", "Heat"},
                                        {"display_url", "d.example/geo"}, {"timestamp", "1700000000"}}}}}}}),
       {Json{{"title", "Geo"}, {"url", "https://d.example"}, {"snippet", "Heat"}, {"site_name", "d.example/geo"},
             {"published_at", "1700000000"}}}},
      {"results holding an object fall through to items",
       structured({{"results", {{"note", "none"}}}, {"items", {{{"title", "X"}, {"url", "https://x"}}}}}),
       {Json{{"title", "X"}, {"url", "https://x"}}}},
      {"embedded JSON string inside structured content",
       structured({{"results", infra::json_dump(Json::array({hit}))}}), {hit_value}},
      {"element with only a link is dropped, with title but no link too",
       structured({{"results", {{{"url", "https://e"}}, {{"title", "T"}, {"snippet", "S"}}, hit, "text", 4}}}),
       {hit_value}},
      {"references carry a row without link or title",
       structured({{"results", {{{"references", {{{"url", " https://r1 "}, {"quote", "Quoted"}},
                                                 {{"name", "No link"}, {"excerpt", "dropped"}}, 7}}}}}}),
       {Json{{"references", {{{"name", nullptr}, {"url", "https://r1"}, {"excerpt", "Quoted"}}}}}}},
  };
  for (const auto& c : cases) {
    // The result is tested like an optional and dereferenced on the next lines, so a rejected case
    // has to stop the test here. Cases after it in the table are then not run.
    auto normalized = normalize_web_search_like_result(alias, Json(), c.result);
    ASSERT_TRUE(normalized) << c.what;
    EXPECT_EQ(row_values(*normalized), c.rows) << c.what;
  }
}

// Each rejection below returns an empty result, which is different from an accepted result with no
// rows.
TEST(WebSearchNormaliser, RecognisesOnlyWebSearchShapesOfMcpTools) {
  // One valid result serves both name checks, so the tool name alone decides between them.
  const Json result = structured({{"results", {{{"title", "T"}, {"url", "https://a"}}}}});
  EXPECT_FALSE(normalize_web_search_like_result("files", Json(), result)) << "built-in tool";
  // The name is matched without regard to capitals or surrounding spaces.
  EXPECT_TRUE(normalize_web_search_like_result(" MCP_Web__Search ", Json(), result));
  EXPECT_FALSE(normalize_web_search_like_result(alias, Json(), Json{{"content", "plain"}})) << "no payload";
  EXPECT_FALSE(normalize_web_search_like_result(alias, Json(), structured({{"rows", Json::array()}})))
      << "no source list";
  // A list that had elements but lost them all is rejected. The lone url here has neither a title
  // nor references, and a row needs a title with its url, or usable references.
  EXPECT_FALSE(normalize_web_search_like_result(alias, Json(), structured({{"results", {{{"url", "https://a"}}}}})))
      << "every element dropped";
  // The arguments carry a query, so it is the payload that fails: the text parses to a JSON
  // string, which holds no list of sources.
  EXPECT_FALSE(normalize_web_search_like_result(alias, Json{{"query", "q"}}, as_text(Json("just text"))));

  // An empty list says little about the kind of tool, so it is accepted only together with a
  // query, and then gives zero rows and a count of 0.
  const Json empty = structured({{"results", Json::array()}});
  auto with_query = normalize_web_search_like_result(alias, Json{{"query", " sun "}}, empty);
  ASSERT_TRUE(with_query);
  EXPECT_TRUE(with_query->rows.empty());
  EXPECT_EQ(with_query->returned_count, 0u);
  EXPECT_EQ(with_query->query, "sun");
  EXPECT_FALSE(normalize_web_search_like_result(alias, Json(), empty)) << "empty list without a query";
  // The query is present here too. What differs from the accepted case is the place of the empty
  // list, which counts only at the top level of the payload.
  EXPECT_FALSE(normalize_web_search_like_result(alias, Json{{"query", "sun"}},
                                                structured({{"data", {{"results", Json::array()}}}})))
      << "empty list found only under data";
}

// The sources are tried in the order arguments, raw result, payload. Within one source the first
// key that exists settles the matter, whether or not its value is usable.
TEST(WebSearchNormaliser, QueryComesFromTheFirstSourceWhoseFirstPresentKeyHoldsText) {
  // The payload holds a query of its own in every case, so a wrong order of sources shows up as
  // "from payload".
  const Json payload{{"results", {{{"title", "T"}, {"url", "https://a"}}}}, {"search", "from payload"}};
  struct Case {
    std::string what;
    Json arguments;
    Json result_extra;
    std::optional<std::string> query;
  };
  // In the second case query is 5, which ends the search of the arguments without reaching q. The
  // raw result is next, and its question gives "raw" before the payload's search is seen.
  const std::vector<Case> cases = {
      {"arguments", Json{{"q", " from args "}}, Json::object(), "from args"},
      {"number hides later keys of the same source", Json{{"query", 5}, {"q", "hidden"}}, Json{{"question", "raw"}},
       "raw"},
      {"blank arguments fall through to payload", Json{{"query", "  "}}, Json::object(), "from payload"},
  };
  for (const auto& c : cases) {
    Json result = structured(payload);
    // Adds the extra keys to the raw result itself, next to the wrapped payload and not inside it.
    result.update(c.result_extra);
    auto normalized = normalize_web_search_like_result(alias, c.arguments, result);
    ASSERT_TRUE(normalized) << c.what;
    EXPECT_EQ(normalized->query, c.query) << c.what;
  }
}

// The returned count and the total are looked up separately. An unreadable value does not end the
// lookup, unlike a query of the wrong type, but sends it on to the next path.
TEST(WebSearchNormaliser, CountsComeFromTheFirstReadablePath) {
  // Two rows give the fallback for returned_count, so an expected 2 below means that no count path
  // was readable. A missing total has no such fallback and stays empty.
  const Json rows = Json::array({Json{{"title", "T"}, {"url", "https://a"}}, Json{{"title", "U"}, {"url", "https://b"}}});
  struct Case {
    std::string what;
    Json extra;
    std::uint64_t returned;
    std::optional<std::uint64_t> total;
  };
  // Readable counts are non-negative whole numbers, or digit strings with optional spaces and plus
  // sign. For example, count "1,000" is passed over and data.count gives 6. Order matters where
  // several paths exist: total_hits 99 beats total 5 under one parent, but the payload's total 5
  // beats data.matched_total 6. The last two cases mark the 64-bit limit: 18446744073709551615
  // fits, and one more is passed over in favour of meta.total.
  const std::vector<Case> cases = {
      {"no count path: number of rows", Json::object(), 2, std::nullopt},
      {"number", Json{{"returned_count", 12}}, 12, std::nullopt},
      {"digit string", Json{{"returned_count", "12"}}, 12, std::nullopt},
      {"plus sign and spaces", Json{{"returned_count", " +12 "}}, 12, std::nullopt},
      {"negative passed over", Json{{"returned_count", -1}, {"count", 3}}, 3, std::nullopt},
      {"fraction passed over", Json{{"returned_count", 3.5}, {"returned", 4}}, 4, std::nullopt},
      {"empty string passed over", Json{{"returned_count", ""}, {"returned_items", 5}}, 5, std::nullopt},
      {"separator passed over", Json{{"count", "1,000"}, {"data", {{"count", 6}}}}, 6, std::nullopt},
      {"top-level total_found is both", Json{{"total_found", 40}}, 40, 40},
      {"data returned_count", Json{{"data", {{"returned_count", 7}}}}, 7, std::nullopt},
      {"meta count", Json{{"meta", {{"count", "8"}}}}, 8, std::nullopt},
      {"pagination before data.meta", Json{{"pagination", {{"returned", 9}}}, {"data", {{"meta", {{"count", 1}}}}}},
       9, std::nullopt},
      {"data.pagination returned_count", Json{{"data", {{"pagination", {{"returned_count", 10}}}}}}, 10,
       std::nullopt},
      {"total names in order under one parent", Json{{"total", 5}, {"total_hits", 99}}, 2, 99},
      {"payload total before data", Json{{"total", 5}, {"data", {{"matched_total", 6}}}}, 2, 5},
      {"meta total_results", Json{{"meta", {{"total_results", "1200"}}}}, 2, 1200},
      {"data.pagination total_count", Json{{"data", {{"pagination", {{"total_count", 31}}}}}}, 2, 31},
      {"overflowing total passed over", Json{{"total", "18446744073709551616"}, {"meta", {{"total", 3}}}}, 2, 3},
      {"largest total", Json{{"total", "18446744073709551615"}}, 2, 18446744073709551615ull},
  };
  for (const auto& c : cases) {
    Json payload{{"results", rows}};
    // The extra keys never include results, so both rows survive the merge and the fallback count
    // stays 2.
    payload.update(c.extra, true);
    auto normalized = normalize_web_search_like_result(alias, Json(), structured(payload));
    ASSERT_TRUE(normalized) << c.what;
    EXPECT_EQ(normalized->returned_count, c.returned) << c.what;
    EXPECT_EQ(normalized->matched_total, c.total) << c.what;
  }
  // A bare array counts its own elements, dropped ones included.
  auto bare = normalize_web_search_like_result(alias, Json(), structured(Json::array({rows[0], 3, Json::object()})));
  ASSERT_TRUE(bare);
  // The number and the empty object are not usable rows, which leaves the first element.
  EXPECT_EQ(bare->rows.size(), 1u);
  EXPECT_EQ(bare->returned_count, 3u);
}

// The limit is 600 characters after trimming, and it holds for row snippets and reference excerpts
// alike.
TEST(WebSearchNormaliser, ExcerptsAreCutByCharactersInEveryScript) {
  struct Case {
    std::string what;
    // The units take 1, 3 and 4 bytes in UTF-8, so 600 of them are 600, 1800 and 2400 bytes. A
    // limit counted in bytes would cut the longer scripts too early or in the middle of a
    // character.
    std::string unit;  // one character
  };
  const std::vector<Case> cases = {{"latin", "a"}, {"cjk", "\xE5\xA4\xAA"}, {"emoji", "\xF0\x9F\x8C\x9E"}};
  for (const auto& c : cases) {
    std::string long_text, exact_text, cut_text;
    for (int i = 0; i < 1000; ++i) long_text += c.unit;
    for (int i = 0; i < 600; ++i) exact_text += c.unit;
    // The dots come on top of the 600 characters, so a cut text is 603 characters long.
    cut_text = exact_text + "...";
    // The second snippet has 600 characters plus three of white space. It must come back whole,
    // which shows that trimming happens before measuring and that exactly 600 is still within the
    // limit.
    const Json result = structured(
        {{"results",
          {{{"title", "long"}, {"url", "https://a"}, {"snippet", long_text}},
           {{"title", "exact"}, {"url", "https://b"}, {"snippet", "  " + exact_text + "\n"}},
           {{"title", "ref"}, {"url", "https://c"}, {"references", {{{"url", "https://r"}, {"excerpt", long_text}}}}}}}});
    auto normalized = normalize_web_search_like_result(alias, Json(), result);
    ASSERT_TRUE(normalized) << c.what;
    ASSERT_EQ(normalized->rows.size(), 3u) << c.what;
    EXPECT_EQ(normalized->rows[0].snippet, cut_text) << c.what;
    // The typed field and the JSON value must carry the same cut text, since callers can read
    // either.
    EXPECT_EQ(normalized->rows[0].value["snippet"], cut_text) << c.what;
    EXPECT_EQ(normalized->rows[1].snippet, exact_text) << c.what;
    EXPECT_EQ(normalized->rows[2].references.at(0).excerpt, cut_text) << c.what;
  }
}

TEST(WebSearchNormaliser, MatchesTheGoldenShape) {
  // Combines in one input what the tests above check apart: JSON text, a list under data, renamed
  // keys, a row without a link, a reference without a url and counts under data.meta.
  const Json result = as_text(Json{
      {"query", "perovskite stability"},
      {"data",
       {{"items",
         {{{"title", " Perovskite lifetimes "}, {"link", "https://journal.example/p1"},
           {"content", "Encapsulation extends lifetimes."}, {"source", "journal.example"},
           {"published_date", "2024-02-03"}, {"score", 0.92}, {"rank", 1}},
          {{"name", "\xE9\x92\x99\xE9\x92\x9B\xE7\x9F\xBF"}, {"url", "https://cn.example/p2"},
           {"references",
            {{{"title", "Review"}, {"href", "https://review.example"}, {"snippet", "Moisture is the main cause."}},
             {{"name", "bare"}}}}},
          {{"title", "No link"}, {"snippet", "dropped"}}}},
        {"meta", {{"count", "2"}, {"total_results", 148}}}}}});
  // The null query in the arguments is no text, so the payload's own query is the one left to
  // find.
  auto normalized = normalize_web_search_like_result(alias, Json{{"query", nullptr}}, result);
  ASSERT_TRUE(normalized);
  Json rows = Json::array();
  for (const auto& row : normalized->rows) rows.push_back(row.value);
  // Missing optionals are written as null, so the compared object has the same four keys whatever
  // was found.
  const Json actual{{"query", normalized->query ? Json(*normalized->query) : Json(nullptr)},
                    {"returned_count", normalized->returned_count},
                    {"matched_total", normalized->matched_total ? Json(*normalized->matched_total) : Json(nullptr)},
                    {"rows", rows}};
  const auto golden = test::source_dir() / "tests/tools/digests/normalisers/golden/web_search.json";
  // The golden file is parsed before comparing, so its white space does not matter. On a mismatch
  // the message prints the actual value for comparison with it.
  EXPECT_EQ(actual, Json::parse(test::read_text(golden))) << infra::json_dump(actual, 2);
}

}  // namespace
}  // namespace ostrel::tools
