// Envelope counts, coverage and capabilities of finished tool results: the
// search and fetch normalisers first, then the fixed count paths of the
// primary payload or the result, and the capability list in its fixed order.
#include <gtest/gtest.h>

#include "tools/tool_context/envelope_counts.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Names = std::vector<std::string>;

// A prefixed MCP name, used to show that the web search rules also apply to an alias. Rows turn it
// into a std::string because CountCase owns its tool name.
constexpr std::string_view web_alias = "mcp_websearch__search";

using ::ostrel::test::structured;

// The numbers run US0, US1 and so on, so no two rows are alike and the expected counts do not
// depend on how duplicates are treated. Starting from Json::array() makes a count of 0 an empty
// array and not null.
Json patent_rows(int count) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i) rows.push_back(Json{{"patent_number", "US" + std::to_string(i)}, {"abstract", "A"}});
  return rows;
}

// The index in the URL keeps the hits distinct even though title and snippet repeat.
Json web_hits(int count) {
  Json hits = Json::array();
  for (int i = 0; i < count; ++i)
    hits.push_back(Json{{"title", "Hit"}, {"url", "https://a.example/" + std::to_string(i)}, {"snippet", "S"}});
  return hits;
}

// Successes come first, and the US and EP prefixes keep the two groups apart: fetch_items(3, 1)
// gives US0, US1, US2 and then EP0, the only one marked as failed.
Json fetch_items(int successes, int failures) {
  Json items = Json::array();
  for (int i = 0; i < successes; ++i) items.push_back(Json{{"patent_number", "US" + std::to_string(i)}, {"success", true}});
  for (int i = 0; i < failures; ++i) items.push_back(Json{{"patent_number", "EP" + std::to_string(i)}, {"success", false}});
  return items;
}

// An empty returned or total means that no such count may be reported, which is not the same as a
// count of 0. The coverage is given by its written name.
struct CountCase {
  std::string what;
  std::string tool;
  Json result;
  bool raw_truncated;
  std::optional<std::uint64_t> returned;
  std::optional<std::uint64_t> total;
  std::string_view coverage;
};

// A result is a "page" when a returned count is known and the total is larger, as with 10 of 250.
// Otherwise a truncated raw result is a "summary" and an untruncated one is "full". Fetches are
// the exception: 1 of 9 is not a page, because the items not returned are failures or unaccounted
// for and not further pages.
TEST(EnvelopeCounts, CountsAndCoverageByRule) {
  // In the first fetch row 3 successes and 1 failure make 4, which beats the stated total of 2; in
  // the second, 1 + 1 = 2 loses to the stated 9. Counts may be text: "12" is read as 12 and "+800"
  // as 800, but "1,000" is passed over and the search moves on to the next total path. A count of
  // -3 is ignored, leaving both values empty. In the last row the 2 and 5 come from JSON inside
  // the text block, not from the wrapper around it.
  const std::vector<CountCase> cases = {
      {"patent search with a larger total is a page", "patents",
       Json{{"results", patent_rows(10)}, {"matched_total", 250}}, false, 10, 250, "page"},
      {"patent search without total counts its rows as the total", "patents", Json{{"results", patent_rows(4)}},
       true, 4, 4, "summary"},
      {"web search of an MCP alias", std::string(web_alias),
       structured({{"results", web_hits(2)}, {"total_results", 30}}), false, 2, 30, "page"},
      {"web search without total", std::string(web_alias), structured({{"results", web_hits(3)}}), false, 3, 3,
       "full"},
      {"fetch: successes plus failures beat a smaller total", "patents",
       structured({{"items", fetch_items(3, 1)}, {"total", 2}}), false, 3, 4, "full"},
      {"fetch: a larger total wins but never pages", "patents",
       structured({{"items", fetch_items(1, 1)}, {"total", 9}}), true, 1, 9, "summary"},
      {"nested text count and top-level total", "other",
       Json{{"data", {{"meta", {{"count", "12"}}}}}, {"total_hits", 40}}, false, 12, 40, "page"},
      {"array without total", "other", Json{1, 2, 3, 4, 5, 6, 7}, false, 7, 7, "full"},
      {"negative count is no count", "other", Json{{"count", -3}}, false, std::nullopt, std::nullopt, "full"},
      {"thousands separator gives way to the next total path", "other",
       Json{{"returned", 5}, {"total", "1,000"}, {"meta", {{"total", "+800"}}}}, false, 5, 800, "page"},
      {"success_count, then total_tools", "other", Json{{"success_count", 2}, {"total_tools", 6}}, false, 2, 6,
       "page"},
      {"total_matches without returned count never pages", "other", Json{{"total_matches", 6}}, true,
       std::nullopt, 6, "summary"},
      {"total equal to returned is full", "other", Json{{"returned_count", 3}, {"total", 3}}, false, 3, 3, "full"},
      {"MCP primary payload is counted, not the wrapper", "mcp_db__query",
       Json{{"content", {{{"type", "text"}, {"text", R"({"count": 2, "total": 5})"}}}}}, false, 2, 5, "page"},
  };
  for (const auto& c : cases) {
    // The arguments are null in every row, so these expectations rest on the tool name, the result
    // and the truncation flag alone.
    const auto counts = build_envelope_counts(c.tool, Json(), c.result, c.raw_truncated);
    EXPECT_EQ(counts.returned_count, c.returned) << c.what;
    EXPECT_EQ(counts.total_count, c.total) << c.what;
    EXPECT_EQ(tool_result_coverage_name(counts.coverage), c.coverage) << c.what;
  }
}

struct CapabilityCase {
  std::string what;
  std::string tool;
  Json arguments;
  Json result;
  ToolResultSourceQuality quality;
  // Compared as a whole vector, so a name out of order or listed twice fails the row. An empty
  // list means that no capability may be reported.
  Names names;
};

CapabilityCase capability_case(std::string what, std::string tool, Json arguments, Json result,
                               ToolResultSourceQuality quality, Names names) {
  return {std::move(what), std::move(tool), std::move(arguments), std::move(result), quality, std::move(names)};
}

// The source quality limits what a result may promise: exact_structured allows both rows and full
// text, exact_text only full text, and derived_summary neither. Image capabilities do not depend
// on an exact source, so the image rows use derived_summary, which keeps the other names out of
// their lists.
TEST(EnvelopeCapabilities, CollectedInOrderAndOnce) {
  using Q = ToolResultSourceQuality;
  // Shared by the first three rows, so only the quality differs between them. The extra layer of
  // braces makes "results" an array holding one object.
  const Json rows_with_markdown{{"results", {{{"title", "Doc"}, {"markdown", "# Body"}}}}};
  // An analysis is recognised for the images tool in any case, with the action trimmed and its
  // case ignored, so "Analyze " counts while the tool "imagesx" does not. The result's action is
  // read only if the input has none: even the number 3 in the input stops the search. Continuing
  // needs both has_more and a non-blank state id, and a top-level has_more of false hides a true
  // one in the summary. A result marked isError yields nothing.
  const std::vector<CapabilityCase> cases = {
      capability_case("rows before full text", "patents", Json(), rows_with_markdown, Q::exact_structured,
                      {"structured_rows_readable", "full_text_readable"}),
      capability_case("same result as exact text", "patents", Json(), rows_with_markdown, Q::exact_text,
                      {"full_text_readable"}),
      capability_case("derived summary adds nothing of its own", "patents", Json(), rows_with_markdown,
                      Q::derived_summary, {}),
      capability_case("unknown quality", "x", Json(), Json{{"analysis", "text"}}, Q::unknown, {}),
      capability_case("non-blank analysis", "x", Json(), Json{{"analysis", " seen "}}, Q::exact_structured,
                      {"full_text_readable"}),
      capability_case("blank analysis", "x", Json(), Json{{"analysis", "  "}}, Q::exact_structured, {}),
      capability_case("saved text path", "x", Json(), Json{{"items", {{{"session_file_path", "@session/a.md"}}}}},
                      Q::exact_structured, {"full_text_readable"}),
      capability_case("row image url", "x", Json(),
                      Json{{"rows", {{{"title", "a"}}, {{"image_urls", {"https://i.example/1.png"}}}}}},
                      Q::derived_summary, {"image_urls_available"}),
      capability_case("fetched document with an image reference", "patents", Json(),
                      Json{{"results", {{{"session_file_path", "@session/a.md"}, {"image_refs", {"img-1"}}}}}},
                      Q::exact_structured, {"structured_rows_readable", "full_text_readable",
                                            "image_refs_ready_for_analyze"}),
      capability_case("analysis with blank continuation id", "images", Json{{"action", "Analyze "}},
                      Json{{"has_more", true}, {"continuation_state_id", " "}}, Q::derived_summary,
                      {"image_analysis_done"}),
      capability_case("continuable through the summary flag", "IMAGES", Json(),
                      Json{{"action", "analyze"}, {"result_summary", {{"has_more", true}}},
                           {"continuation_state_id", "c1"}},
                      Q::derived_summary, {"image_analysis_done", "image_analysis_continuable"}),
      capability_case("top-level flag false wins over the summary's", "images", Json{{"action", "analyze"}},
                      Json{{"has_more", false}, {"result_summary", {{"has_more", true}}},
                           {"continuation_state_id", "c1"}},
                      Q::derived_summary, {"image_analysis_done"}),
      capability_case("the input's action wins over the result's", "images", Json{{"action", "describe"}},
                      Json{{"action", "analyze"}}, Q::derived_summary, {}),
      capability_case("a non-text input action ends the check", "images", Json{{"action", 3}},
                      Json{{"action", "analyze"}}, Q::derived_summary, {}),
      capability_case("failed analysis", "images", Json{{"action", "analyze"}},
                      Json{{"isError", true}, {"content", {{{"type", "text"}, {"text", "boom"}}}}},
                      Q::derived_summary, {}),
      capability_case("another tool analysing", "imagesx", Json{{"action", "analyze"}}, Json::object(),
                      Q::derived_summary, {}),
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_available_capabilities(c.tool, c.arguments, c.result, c.quality), c.names) << c.what;
}

}  // namespace
}  // namespace ostrel::tools
