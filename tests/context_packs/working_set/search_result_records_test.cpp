// The readers over one search record: rows and their source, counts that must
// be non-negative integers, page samples, what counts as a search, and when
// the returned rows can be re-read from a stored file.
#include "context_packs/working_set/search_result_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_literal.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;
using test::j;

// An empty list does not end the lookup. The second record passes its empty prompt_view rows and
// takes one row from raw_payload, and the fourth passes raw_payload's empty rows and takes docs
// from the record itself, still reported as payload. An object or a string under a rows name is
// skipped too, so the third record gets its 3 rows from data.docs.
TEST(SearchResultRecords, RowsComeFromThePromptViewFirstThenThePayload) {
  struct Case {
    const char* record;
    SearchRowsSource source;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {R"({"prompt_view": {"rows": [{"a": 1}, {"a": 2}]}, "raw_payload": {"results": [{"b": 1}]}})", SearchRowsSource::prompt_view, 2},
      {R"({"prompt_view": {"rows": []}, "raw_payload": {"results": [{"b": 1}]}})", SearchRowsSource::payload, 1},
      {R"({"raw_payload": {"results": {}, "data": {"docs": [1, 2, 3]}}})", SearchRowsSource::payload, 3},
      {R"({"raw_payload": {"rows": []}, "docs": [1]})", SearchRowsSource::payload, 1},
      {R"({"prompt_view": {"rows": "x"}, "results": []})", SearchRowsSource::none, 0},
      {R"([1, 2])", SearchRowsSource::none, 0},
  };
  for (const Case& c : cases) {
    const Json record = j(c.record);
    const SearchResultRows rows = search_result_rows(record);
    EXPECT_EQ(rows.source, c.source) << c.record;
    EXPECT_EQ(rows.rows.size(), c.rows) << c.record;
  }
}

TEST(SearchResultRecords, CountsAreNonNegativeIntegersOnly) {
  struct Case {
    const char* record;
    std::uint64_t returned;
    std::optional<std::uint64_t> matched;
  };
  // A whole number written as 12.0 is refused like a string, so the second record takes 5 from its
  // summary, and its -1 gives way to total_count 40. With no usable count, the returned count
  // becomes the number of rows, 3 in the third record. The matched total has no such fallback and
  // stays empty.
  const std::vector<Case> cases = {
      {R"({"returned_count": 7, "matched_total": 90})", 7, 90},
      {R"({"returned_count": 12.0, "result_summary": {"returned_count": 5}, "total_available": -1, "total_count": 40})", 5, 40},
      {R"({"returned_count": "12", "result_summary": {"returned_count": "5"}, "results": [1, 2, 3]})", 3, std::nullopt},
      {R"({"matched_total": "9", "result_summary": {"matched_total": 2.5, "total_count": 11}})", 0, 11},
      {R"({})", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search_returned_count(j(c.record)), c.returned) << c.record;
    EXPECT_EQ(search_matched_total(j(c.record)), c.matched) << c.record;
  }
}

TEST(SearchResultRecords, PageSamples) {
  struct Case {
    const char* record;
    std::uint64_t returned;
    bool sample;
  };
  // Nothing returned is no sample, even at offset 40. Otherwise a positive offset is enough. From
  // the start, a known total is compared with the returned count: 100 against 20 is a sample, 20
  // against 20 is not, even though the limit was reached. Without a total, a page as long as its
  // limit counts, so 20 of 20 does and 19 of 20 does not. A limit of 0, and offsets or limits that
  // are not integers, are ignored.
  const std::vector<Case> cases = {
      {R"({"offset": 40})", 0, false},
      {R"({"tool_input": {"offset": 20}})", 5, true},
      {R"({"offset": 0, "matched_total": 100})", 20, true},
      {R"({"offset": 0, "matched_total": 20, "limit": 20})", 20, false},  // a known total decides
      {R"({"offset": 0, "limit": 20})", 20, true},
      {R"({"raw_input": {"limit": 20}})", 19, false},
      {R"({"limit": 0})", 20, false},
      {R"({"offset": 1.5, "limit": "20"})", 20, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(search_record_is_returned_page_sample(j(c.record), c.returned), c.sample) << c.record << " " << c.returned;
}

TEST(SearchResultRecords, WhatCountsAsASearch) {
  struct Case {
    const char* record;
    bool search;
  };
  // The word "search" must stand alone in the tool's own name, whatever its case. The part before
  // the double underscore does not count, so mcp_search__lookup needs a query to qualify. Words
  // are not split at capitals, which leaves out searchPatents, and a blank query counts as none.
  const std::vector<Case> cases = {
      {R"({"tool_name": "mcp_patents__semantic_search"})", true},
      {R"({"tool_name": "mcp_search__lookup"})", false},
      {R"({"tool_name": "mcp_search__lookup", "query": "cats"})", true},
      {R"({"tool_name": "fetch", "query": "   "})", false},
      {R"({"tool_name": "Web-Search"})", true},
      {R"({"tool_name": "search"})", true},
      {R"({"tool_name": "searchPatents"})", false},
      {R"({"tool_name": "research"})", false},
      {R"({"tool_name": "x__patent.search.v2"})", true},
      {R"({"tool_name": "éSearch"})", true},  // a non-ASCII character separates words
      {R"({"tool_name": "é_search"})", true},
      {R"({"result_summary": {"tool_name": "patent_search"}})", true},
      {R"({"tool_name": "files", "result_summary": {"query": "q"}})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(record_looks_like_search(j(c.record)), c.search) << c.record;
}

TEST(SearchResultRecords, InputFieldsAndStrings) {
  // The same names sit at several depths with different types, which separates the two readers:
  // search_input_field stops at the first holder of a name, while search_input_string goes on past
  // a value that is not a string.
  const Json record = j(R"({"query": "  top  ", "sort": 3, "tool_input": {"limit": "x", "sort": " date "},
                            "raw_input": {"limit": 5, "mode": "  "}, "executed_input": {"lang": "en"}})");
  EXPECT_EQ(*search_input_field(record, "limit"), "x") << "the first object holding the name decides";
  EXPECT_EQ(*search_input_field(record, "lang"), "en");
  EXPECT_EQ(search_input_field(record, "missing"), nullptr);
  EXPECT_EQ(search_input_string(record, "query"), "top");
  EXPECT_EQ(search_input_string(record, "sort"), "date") << "a top-level number passes to the arguments";
  // A string of blanks is trimmed to nothing and reported as absent, not as an empty string.
  EXPECT_EQ(search_input_string(record, "mode"), std::nullopt);
  EXPECT_EQ(search_input_string(record, "limit"), "x");
}

TEST(SearchResultRecords, ReturnedRowsRecoverableFromStoredFiles) {
  struct Case {
    const char* record;
    bool available;
  };
  // A read plan counts when its pointer is missing, empty, not a string or names a whole list;
  // "/rows/0" names a single row and does not. A blank artifact_ref spoils the plan. Failing that,
  // a results NDJSON file will do, matched after trimming and without regard to case, but
  // path_handles must be an array.
  const std::vector<Case> cases = {
      {R"({"exact_read_plan": {"artifact_ref": "@tool:r1"}})", true},
      {R"({"exact_read_plan": {"artifact_ref": "@tool:r1", "json_pointer": 4}})", true},
      {R"({"exact_read_plan": {"artifact_ref": "@tool:r1", "json_pointer": " /data/results "}})", true},
      {R"({"exact_read_plan": {"artifact_ref": "@tool:r1", "json_pointer": ""}})", true},
      {R"({"exact_read_plan": {"artifact_ref": "@tool:r1", "json_pointer": "/rows/0"}})", false},
      {R"({"exact_read_plan": {"artifact_ref": "@tool:r1", "json_pointer": "/rows/0"}, "output_paths": ["a", "out/Results.NDJSON "]})", true},
      {R"({"exact_read_plan": {"artifact_ref": "  ", "json_pointer": "/rows"}})", false},
      {R"({"result_files": {"results_ndjson": "r.ndjson"}})", true},
      {R"({"result_summary": {"result_files": {"results_ndjson": "r"}}})", true},
      {R"({"artifacts": [{"label": "chart"}, {"artifactKey": "run_results_ndjson"}]})", true},
      {R"({"path_handles": [3, "@session/search/results.ndjson"]})", true},
      {R"({"output_paths": ["results.json"], "path_handles": "results.ndjson"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(search_returned_rows_artifact_available(j(c.record)), c.available) << c.record;
}

}  // namespace
}  // namespace ostrel::context_packs
