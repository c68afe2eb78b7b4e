#include "chat/evidence/cited_count_contract.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ostrel::chat;
using ostrel::infra::Json;

const std::string english_correction =
    "Correction: `cited_count` is available; the earlier unavailable/not-returned claim came from select/query-path "
    "mismatch.";

CitedCountConsistencyEvidence evidence_of(std::string_view tool, const Json& result) {
  CitedCountConsistencyEvidence evidence;
  evidence.register_tool_result(tool, result);
  return evidence;
}

TEST(CitedCountEvidence, ReadsWhatTheSearchResultsOffered) {
  struct Case {
    const char* what;
    const char* tool;
    Json result;
    bool available;
    std::uint64_t rows;
  };
  Case cases[] = {
      {"not a search", "files", {{"results", Json::array()}, {"cited_count", 3}}, false, 0},
      {"search by name, rows filled", " Patent_SEARCH ",
       {{"results", {{{"cited_count", 4}}, {{"cited_count", nullptr}}, {{"cited_count", " "}}, {{"cited_count", "7"}}}}},
       true, 2},
      {"diagnostics say yes but nothing filled", "x",
       {{"returned_count", 0u}, {"citation_diagnostics", {{"available_has_cited_count", true}, {"non_null_cited_count_rows", 0u}}}},
       true, 0},
      {"diagnostics say no, a null row offers it", "x",
       {{"results", {{{"cited_count", nullptr}}}}, {"citation_diagnostics", {{"available_has_cited_count", false}}}},
       true, 0},
      {"listed field, stated count", "x",
       {{"matched_total", 9u}, {"available_fields", {"Cited_Count"}}, {"citation_diagnostics", {{"non_null_cited_count_rows", 5u}}}},
       true, 5},
      {"negative count is no count", "x", {{"returned_count", -1}}, false, 0},
  };
  for (const auto& c : cases) {
    auto evidence = evidence_of(c.tool, c.result);
    EXPECT_EQ(evidence.field_available, c.available) << c.what;
    EXPECT_EQ(evidence.non_null_rows, c.rows) << c.what;
  }
  CitedCountConsistencyEvidence saturating{true, UINT64_MAX - 1};
  saturating.register_tool_result("search", {{"citation_diagnostics", {{"non_null_cited_count_rows", 5u}}}, {"returned_count", 1u}});
  EXPECT_EQ(saturating.non_null_rows, UINT64_MAX);
}

TEST(CitedCountContract, ReplacesContradictingLinesWithACorrection) {
  CitedCountConsistencyEvidence evidence{true, 3};
  struct Case {
    const char* what;
    std::string answer;
    std::string expected;
  };
  Case cases[] = {
      {"a number stays", "Top hit: cited_count 42.", "Top hit: cited_count 42."},
      {"unnamed field stays", "The citation count is missing.", "The citation count is missing."},
      {"claim dropped", "Results:\r\n- The CITED_COUNT field was not returned.\r\n- US1 leads.",
       "Results:\n- US1 leads.\n\n" + english_correction},
      {"only claims", "  cited_count unavailable\ncited_count: cannot be read", english_correction},
      {"Chinese answer", "结果如下。\ncited_count is missing.",
       "结果如下。\n\n更正：`cited_count` 字段可用，之前“不可用/未返回”的表述来自选择列或查询路径问题。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(enforce_cited_count_field_consistency_contract(c.answer, evidence), c.expected) << c.what;

  for (auto weak : {CitedCountConsistencyEvidence{false, 3}, CitedCountConsistencyEvidence{true, 0}})
    EXPECT_EQ(enforce_cited_count_field_consistency_contract("cited_count unavailable", weak), "cited_count unavailable");
}

}  // namespace
