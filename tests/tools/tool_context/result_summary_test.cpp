// The result summary of a finished call: counts under each count path, the
// counting payload of MCP results, the fill rules and the stored copy.
#include <gtest/gtest.h>

#include <limits>

#include "tools/digests/normalisers/result_summary.hpp"
#include "tools/tool_context/result_summary.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// An absent summary becomes JSON null, so a case can be compared with one plain value and a
// wrongly missing summary shows up as a mismatch.
Json summary_of(std::string_view tool, const Json& arguments, const Json& result) {
  return build_result_summary(tool, arguments, result).value_or(Json());
}

// For each kind of count the paths are tried in order and the first usable one wins. Usable means
// a non-negative integer, or text holding one after trimming: "25" and " +3 " count, while 3.0,
// -3, "three" and "1 000" are passed over.
TEST(ResultSummaryCounts, ReadsEachCountPathInOrder) {
  struct Case {
    std::string what;
    Json result;
    Json summary;
  };
  // When no direct count exists, success_count stands in for the returned count and the sum with
  // failed for the total: 7 and 2 give 9. A sum of 0 is not written, but an explicit total_items
  // of 0 is. The sum stops at the largest 64-bit value, since wrapping around would report a tiny
  // total. Hit and match totals go to matched_total, never to total_count.
  const std::vector<Case> cases = {
      {"rows and total, results is no returned-count path",
       Json{{"results", {1, 2, 3}}, {"total", 120}},
       Json{{"row_count", 3}, {"total", 120}, {"total_count", 120}}},
      {"data count as text; a spaced total is no count",
       Json{{"data", {{"count", "25"}, {"total_results", "1 000"}}}},
       Json{{"returned_count", 25}}},
      {"array payload", Json{1, 2, 3, 4}, Json{{"returned_count", 4}}},
      {"success and failed fallbacks",
       Json{{"success_count", 7}, {"failed", 2}},
       Json{{"returned_count", 7}, {"total_count", 9}, {"success_count", 7}, {"failed_count", 2}}},
      {"zero fallbacks write no total",
       Json{{"success_count", 0}, {"failed_count", 0}},
       Json{{"returned_count", 0}, {"success_count", 0}, {"failed_count", 0}}},
      {"negative failed_count gives way to failed",
       Json{{"success_count", 1}, {"failed_count", -1}, {"failed", 3}},
       Json{{"returned_count", 1}, {"total_count", 4}, {"success_count", 1}, {"failed_count", 3}}},
      {"the fallback sum saturates",
       Json{{"success_count", std::numeric_limits<std::uint64_t>::max()}, {"failed", 5}},
       Json{{"returned_count", std::numeric_limits<std::uint64_t>::max()},
            {"total_count", std::numeric_limits<std::uint64_t>::max()},
            {"success_count", std::numeric_limits<std::uint64_t>::max()},
            {"failed_count", 5}}},
      {"3.0, -3 and three are passed over for a later path",
       Json{{"returned", 3.0}, {"returned_items", -3}, {"count", "three"}, {"meta", {{"returned", " +3 "}}}},
       Json{{"returned_count", 3}}},
      {"total_found counts as returned and as matched",
       Json{{"total_found", 8}},
       Json{{"returned_count", 8}, {"matched_total", 8}, {"total_found", 8}}},
      {"a hit count is matched, not available",
       Json{{"returned_count", 10}, {"total_hits", 500}},
       Json{{"returned_count", 10}, {"matched_total", 500}, {"total_hits", 500}}},
      {"results of a web search",
       Json{{"total_results", 310}, {"results", {1, 2}}},
       Json{{"matched_total", 310}, {"row_count", 2}}},
      {"nested meta of data, total written even when 0",
       Json{{"data", {{"pagination", {{"count", 2}, {"total_items", 0}}}}}},
       Json{{"returned_count", 2}, {"total_count", 0}}},
      {"named totals from data and meta; downloaded at the top only",
       Json{{"meta", {{"total_hits", 5}, {"total", 6}}}, {"data", {{"matched_total", 4}, {"downloaded", 1}}}},
       Json{{"total_count", 6}, {"matched_total", 4}, {"total_hits", 5}}},
      {"rows skip a non-array member", Json{{"results", {{"a", 1}}}, {"items", {1, 2}}}, Json{{"row_count", 2}}},
      {"empty rows still count", Json{{"results", Json::array()}}, Json{{"row_count", 0}}},
      {"docs of data", Json{{"data", {{"docs", {1}}}}}, Json{{"row_count", 1}}},
  };
  // The null arguments keep a query out of the summaries, so the cases show counts alone.
  for (const auto& c : cases) EXPECT_EQ(summary_of("search", Json(), c.result), c.summary) << c.what;
}

// The JSON inside the text entry is the payload, so its returned_count of 2 must win over the 99
// on the wrapper. The tool name has no MCP prefix, which shows that the shape of the result is
// enough.
TEST(ResultSummaryCounts, McpResultsAreCountedFromTheirPrimaryPayload) {
  const Json result{{"content", {{{"type", "text"}, {"text", R"({"returned_count": 2, "matched_total": 40})"}}}},
                    {"returned_count", 99}};
  const auto summary = summary_of("some_tool", Json(), result);
  EXPECT_EQ(summary["returned_count"], 2);
  EXPECT_FALSE(summary.contains("total_count")) << "a matched total is no total available";
  EXPECT_EQ(summary["matched_total"], 40);
}

// Old counts may be out of date, so 99 gives way to the 5 found in the result. Other members of
// the earlier summary are kept, and the query argument fills in only when no query is stored.
TEST(ResultSummary, StartsFromTheEarlierSummaryAndRecomputesOnlyCounts) {
  Json result{{"returned_count", 5},
              {"result_summary", {{"returned_count", 99}, {"note", "kept"}, {"query", "earlier"}}}};
  const auto first = summary_of("search", Json{{"query", "  later "}}, result);
  EXPECT_EQ(first, (Json{{"returned_count", 5}, {"note", "kept"}, {"query", "earlier"}}));

  Json fresh{{"count", 1}};
  // With no earlier summary the query is taken from the arguments and trimmed; a blank one adds no
  // member.
  EXPECT_EQ(summary_of("search", Json{{"query", "  later "}}, fresh)["query"], "later");
  EXPECT_FALSE(summary_of("search", Json{{"query", " "}}, fresh).contains("query"));
}

// After the first call the result holds its own summary, and the second call starts from that
// copy. Fields built from lists or references must therefore not grow or change when they are
// derived again.
TEST(ResultSummary, AnnotatingTwiceGivesTheSameSummary) {
  Json result{{"action", "run"},
              {"total_outputs", 1},
              {"image_refs", {"@img/1"}},
              {"page_meta", {{"count", 1}}},
              {"source_artifact_ref", "tr_a_1_b"}};
  const Json arguments{{"action", "run"}, {"query", "q"}};
  auto first = annotate_result_summary("python", arguments, result);
  ASSERT_TRUE(first);
  EXPECT_EQ(result["result_summary"], *first);
  // These two checks make sure that provenance and lineage really are in the summary; otherwise
  // the comparison below could pass without covering them.
  EXPECT_TRUE(first->contains("provenance"));
  EXPECT_TRUE(first->contains("source_artifact_refs"));
  auto second = annotate_result_summary("python", arguments, result);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

// With no counts or other known fields there is no summary, and no empty result_summary member may
// be left behind in the result.
TEST(ResultSummary, NothingToSummariseLeavesTheResultAlone) {
  Json plain{{"answer", 42}};
  EXPECT_FALSE(build_result_summary("ask", Json(), plain));
  EXPECT_FALSE(annotate_result_summary("ask", Json(), plain));
  EXPECT_EQ(plain, (Json{{"answer", 42}}));

  // An array does have a count, so a summary is returned, but an array has no place for a
  // result_summary member and must come out unchanged.
  Json array{1, 2};
  auto summary = annotate_result_summary("ask", Json(), array);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (Json{{"returned_count", 2}}));
  EXPECT_EQ(array, (Json{1, 2}));
}

}  // namespace
}  // namespace ostrel::tools
