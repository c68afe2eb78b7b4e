// Metric units of tool results: the search summary, the overlap statistics
// found by the bounded numeric walk, the query and the input digest.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "evidence/identity_keys.hpp"
#include "evidence/metric_units.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::evidence {
namespace {

using infra::Json;

// Passes small JSON tool results through the metric extraction and checks the units that come out.
// A call, its result and an artifact go in together; the outcome is a search summary unit, an
// overlap unit, both in that order, or none. The helpers behind the units, for counts, numeric
// fields, query, kind and digest, are also tested directly, so a failure can be traced to one
// step. artifact_of sets just the reference and call id, leaving the rest of the artifact at its
// defaults.
tools::PersistedToolResultArtifact artifact_of(std::string ref, std::string call_id) {
  tools::PersistedToolResultArtifact artifact;
  artifact.artifact_ref = std::move(ref);
  artifact.manifest.tool_call_id = std::move(call_id);
  return artifact;
}

TEST(SearchSummaryMetrics, TakeIntegerCountsInTheirOrder) {
  struct Case {
    const char* name;
    Json summary;
    // Empty means that no metrics are produced, which differs from metrics with a count of zero.
    std::optional<Json> metrics;
  };
  // returned_count decides first: unless it is a non-negative integer, there are no metrics,
  // whatever the other counts say. A count of the wrong type or sign is skipped and the next one
  // tried: with 4.0 and -1 passed over, total_count 8 fills both matched_total and
  // total_available. total_hits can fill matched_total only.
  const std::vector<Case> cases = {
      {"zero returned still counts", Json{{"returned_count", 0}}, Json{{"returned_count", 0}}},
      {"total_hits gives matched only", Json{{"returned_count", 10}, {"total_hits", 500}},
       Json{{"matched_total", 500}, {"returned_count", 10}}},
      {"text total_available passed over", Json{{"returned_count", 3}, {"total_available", "7"}, {"total_count", 42}},
       Json{{"matched_total", 42}, {"returned_count", 3}, {"total_available", 42}}},
      {"matched_total first", Json{{"returned_count", 3}, {"matched_total", 9}, {"total_hits", 500}, {"total_available", 20}},
       Json{{"matched_total", 9}, {"returned_count", 3}, {"total_available", 20}}},
      {"float and negative counts do not count",
       Json{{"returned_count", 3}, {"matched_total", 4.0}, {"total_hits", -1}, {"total_count", 8}},
       Json{{"matched_total", 8}, {"returned_count", 3}, {"total_available", 8}}},
      {"returned as float", Json{{"returned_count", 10.0}, {"matched_total", 5}}, std::nullopt},
      {"returned as text", Json{{"returned_count", "10"}}, std::nullopt},
      {"returned negative", Json{{"returned_count", -2}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(search_summary_metrics(c.summary), c.metrics);
  }
}

TEST(MetricUnits, SearchSummaryUnitOfASearchTool) {
  const llm::ToolUseRequest call{"call_7", "web_search_news", Json{{"q", "  solar cells "}, {"limit", 10}}};
  const Json result = {{"returned_count", 10}, {"total_hits", 500}, {"results", Json::array()}};
  // The blanks around the reference are deliberate; they show below which fields trim it.
  const auto units = extract_metric_units_from_tool_result(call, result, artifact_of(" tr_r_1_call_7 ", "call_7"));
  ASSERT_EQ(units.size(), 1u);
  const auto& unit = units[0];
  // The id joins the call id with a suffix for the kind, so the summary and overlap units of one
  // call stay distinct.
  EXPECT_EQ(unit.metric_unit_id, "mu_call_7_summary");
  EXPECT_EQ(unit.metric_kind, tools::MetricUnitKind::search_summary);
  // The unit keeps the reference exactly as given, while its read target holds the trimmed form.
  EXPECT_EQ(unit.artifact_ref, " tr_r_1_call_7 ");
  EXPECT_EQ(unit.read_target.artifact_ref, "tr_r_1_call_7");
  EXPECT_EQ(unit.semantic_kind, "web_search");
  EXPECT_EQ(unit.query, "solar cells");
  EXPECT_EQ(unit.metrics["returned_count"], 10);
  EXPECT_EQ(unit.metrics["matched_total"], 500);
  // The digest covers the whole input, limit included, so calls with the same query but different
  // limits can be told apart.
  EXPECT_EQ(unit.input_digest, input_digest(call.input));

  // A tool that is no search and whose result is no search result gives none.
  const llm::ToolUseRequest other{"call_8", "read_table", Json::object()};
  // Lacks the results array, the one thing that separates it from result above; the counts alone
  // do not make a search result.
  const Json counts_only = {{"returned_count", 10}, {"total_hits", 500}};
  EXPECT_TRUE(extract_metric_units_from_tool_result(other, counts_only, artifact_of("tr", "call_8")).empty());
  // The same counts in the shape of a patent or paper search result qualify whatever the tool's name.
  EXPECT_EQ(extract_metric_units_from_tool_result(other, result, artifact_of("tr", "call_8")).size(), 1u);
}

TEST(MetricUnits, OverlapUnitFromTheNumericWalk) {
  const llm::ToolUseRequest call{"c1", "capture_stats", Json{{"query", "q1"}}};
  // Mixes the forms the walk must accept: a number as padded text, a key in capitals, and short
  // names beside full ones. The value 300.5 under chapman_estimate is kept over the 1 under
  // chapman, recall is stored as recall_estimate, and artifact_refs as source_artifact_refs.
  const Json result = {
      {"stats", {{"n_k", " 120 "}, {"N_S", 80}, {"chapman_estimate", 300.5}, {"chapman", 1}, {"recall", "0.4"}}},
      {"artifact_refs", {"tr_a", "tr_b"}}};
  const auto units = extract_metric_units_from_tool_result(call, result, artifact_of("tr", "c1"));
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].metric_unit_id, "mu_c1_overlap");
  EXPECT_EQ(units[0].query, "q1");
  EXPECT_EQ(units[0].semantic_kind, "generic");
  // Comparing the dumped text also pins the number type: the walk collects doubles, so the integer
  // 80 appears as 80.0.
  EXPECT_EQ(infra::json_dump(units[0].metrics),
            R"({"chapman_estimate":300.5,"n_k":120.0,"n_s":80.0,"recall_estimate":0.4,"source_artifact_refs":["tr_a","tr_b"]})");

  // Unrelated numbers only: no overlap unit.
  EXPECT_TRUE(extract_metric_units_from_tool_result(call, Json{{"rows", 3}, {"page", {{"size", 10}}}},
                                                    artifact_of("tr", "c1"))
                  .empty());
}

TEST(MetricUnits, SummaryComesBeforeOverlap) {
  const llm::ToolUseRequest call{"c2", "patent_search", Json{{"query", "q"}}};
  // One result that qualifies twice: the search tool and returned_count give the summary, n_ks
  // gives the overlap unit.
  const Json result = {{"returned_count", 2}, {"results", Json::array()}, {"n_ks", 4}, {"source_artifact_refs", nullptr}};
  const auto units = extract_metric_units_from_tool_result(call, result, artifact_of("tr", "c2"));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].metric_kind, tools::MetricUnitKind::search_summary);
  EXPECT_EQ(units[1].metric_kind, tools::MetricUnitKind::search_overlap);
  // returned_count is a number too but must not leak into the overlap metrics. A null reference
  // list is carried over as null, not left out.
  EXPECT_EQ(infra::json_dump(units[1].metrics), R"({"n_ks":4.0,"source_artifact_refs":null})");
}

TEST(NumericTraceabilityFields, WalkFiveLevelsTwelveElementsFirstValueWins) {
  Json twelve = Json::array();
  // All twelve share one key, so the first value, 0, is the only filler to be kept.
  for (int i = 0; i < 12; ++i) twelve.push_back(Json{{"filler", i}});
  Json thirteen = twelve;
  // Holds the only n_s of the array, so its absence from the fields shows that the walk stopped
  // after twelve elements.
  thirteen.push_back(Json{{"n_s", 5}});
  struct Case {
    const char* name;
    Json value;
    std::map<std::string, double> fields;
  };
  // The outermost object is level one, so the object under l4 is the fifth: deep is read, but
  // deeper, one level down, is not. Arrays use up levels the same way. The walk goes depth first,
  // so n_k inside "a" is reached before the top-level one and keeps its value. Text counts only if
  // all of it is a number: "+2.5" does, "12 runs" does not.
  const std::vector<Case> cases = {
      {"13th element unseen", Json{{"runs", thirteen}}, {{"filler", 0}}},
      {"12th element seen", Json{{"runs", [&] { Json t = twelve; t[11] = Json{{"n_s", 5}}; return t; }()}},
       {{"filler", 0}, {"n_s", 5}}},
      {"nested a/n_k beats top-level n_k", Json{{"a", {{"n_k", 1}}}, {"n_k", 2}}, {{"n_k", 1}}},
      {"fifth level seen, sixth not",
       Json{{"l1", {{"l2", {{"l3", {{"l4", {{"deep", 4}, {"l5", {{"deeper", 5}}}}}}}}}}}}, {{"deep", 4}}},
      {"arrays count as levels", Json{{"l1", Json::array({Json::array({Json::array({Json{{"x", 1}, {"y", Json{{"z", 2}}}}})})})}},
       {{"x", 1}}},
      {"texts that are not numbers are passed over", Json{{"a", "12 runs"}, {"b", ""}, {"c", "+2.5"}, {"d", true}},
       {{"c", 2.5}}},
      {"keys trimmed and lower-cased", Json{{" N_KS ", "7"}}, {{"n_ks", 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be new for each case: the first value wins, so a leftover entry would block the next
    // one.
    std::map<std::string, double> fields;
    collect_numeric_traceability_fields(c.value, fields, 5);
    EXPECT_EQ(fields, c.fields);
  }
}

TEST(MetricQuery, SummaryFirstThenTheFirstTextArgument) {
  struct Case {
    const char* name;
    Json arguments;
    std::optional<Json> summary;
    std::optional<std::string> query;
  };
  // Blank and non-text values are treated differently. A number under query is passed over and q
  // is tried, but a blank query text ends the search with no result, even though q is set. A blank
  // query in the summary, by contrast, falls back to the arguments.
  const std::vector<Case> cases = {
      {"summary query wins", Json{{"query", "args"}}, Json{{"query", " from summary "}}, "from summary"},
      {"blank summary query falls back", Json{{"query", "args"}}, Json{{"query", "  "}}, "args"},
      {"number query skipped for q", Json{{"query", 5}, {"q", " text "}}, std::nullopt, "text"},
      {"blank query stops the search", Json{{"query", " "}, {"q", "set"}}, std::nullopt, std::nullopt},
      {"search then pattern", Json{{"pattern", "p"}, {"search", "s"}}, std::nullopt, "s"},
      {"pattern last", Json{{"pattern", "a.*b"}}, std::nullopt, "a.*b"},
      {"nothing", Json::array(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for a missing summary, so the arguments alone decide.
    EXPECT_EQ(search_query_from_args_or_summary(c.arguments, c.summary ? &*c.summary : nullptr), c.query);
  }
}

TEST(MetricUnits, SemanticKindAndInputDigest) {
  // A web search name also contains "search", so the narrower kind has to be tested first;
  // otherwise this would come out as "search", like the patent tool below. Case, outer blanks and
  // the doubled underscore make no difference.
  EXPECT_EQ(infer_metric_semantic_kind(" MCP_Web__Search "), "web_search");
  EXPECT_EQ(infer_metric_semantic_kind("patent_SEARCH"), "search");
  EXPECT_EQ(infer_metric_semantic_kind("files"), "generic");
  // Sorted compact keys, whatever order the arguments came in.
  const Json arguments = Json::parse(R"({"z": 1, "a": {"y": [1, 2], "b": "t"}})");
  // Keys are sorted inside nested objects as well, but array elements keep their order, because
  // [1,2] and [2,1] are different arguments.
  EXPECT_EQ(input_digest(arguments), "sha256:" + stable_sha256_hex(R"({"a":{"b":"t","y":[1,2]},"z":1})"));
}

}  // namespace
}  // namespace ostrel::evidence
