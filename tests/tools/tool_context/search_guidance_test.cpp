// Computation guidance for patent and paper searches that saved their rows or trace.
#include <gtest/gtest.h>

#include "tools/tool_context/result_summary.hpp"
#include "tools/tool_context/search_guidance.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Makes a result that passes as a patent search whatever the files argument holds, so the cases
// can vary result_files alone. The extra braces around the row make results an array holding one
// object. The matched total of 40 is larger than the one row returned, as when a search returns a
// part of its matches.
Json search_with_files(Json files) {
  return Json{{"results", {{{"title", "Battery cell"}, {"patent_number", "US1"}}}},
              {"returned_count", 1},
              {"matched_total", 40},
              {"result_files", std::move(files)}};
}

// Goes through build_result_summary, so it covers recognition of the search together with the
// added guidance. A file entry counts if it is a text that is not blank; with no such entry, or
// with result_files being an array, there is no guidance.
TEST(SearchGuidance, NamesTheSavedFilesOfARecognisedSearch) {
  struct Case {
    std::string what;
    Json files;
    Json source_files;  // null: no guidance
    std::string preferred;
  };
  const std::vector<Case> cases = {
      {"both files", Json{{"results_ndjson", "b/results.ndjson"}, {"search_trace_json", "b/trace.json"}},
       Json{"results.ndjson", "search_trace.json"}, "results.ndjson"},
      {"trace only", Json{{"search_trace_json", "b/trace.json"}}, Json{"search_trace.json"}, "search_trace.json"},
      {"blank rows file, no trace", Json{{"results_ndjson", "  "}}, Json(), ""},
      {"paths that are not texts", Json{{"results_ndjson", 3}, {"search_trace_json", Json::array()}}, Json(), ""},
      {"result_files not an object", Json::array({"b/results.ndjson"}), Json(), ""},
  };
  for (const auto& c : cases) {
    // An absent summary is turned into null, in which no key is found, so the cases without
    // guidance accept either no summary or a summary that lacks the key.
    const auto summary = build_result_summary("patent_search", Json(), search_with_files(c.files)).value_or(Json());
    if (c.source_files.is_null()) {
      EXPECT_FALSE(summary.contains("computation_data_source_guidance")) << c.what;
      // The rest of the loop must be skipped: summary is const, and looking up a missing key in a
      // const value is not allowed.
      continue;
    }
    const auto& guidance = summary["computation_data_source_guidance"];
    // The names are fixed labels chosen by the key, not the stored paths: b/trace.json is listed
    // as search_trace.json. The rows file comes first and is preferred, with the trace preferred
    // when it stands alone.
    EXPECT_EQ(guidance["source_files"], c.source_files) << c.what;
    EXPECT_EQ(guidance["preferred_source"], c.preferred) << c.what;
    // The seven members are the two checked above and the five fixed texts measured in the next
    // test.
    EXPECT_EQ(guidance.size(), 7u) << c.what;
  }
}

// The sizes pin the wording without repeating it here. They count bytes, so any edit to one of
// these texts needs its number changed too.
TEST(SearchGuidance, FixedTextsHaveTheirExactLengths) {
  Json summary = Json::object();
  const auto result = search_with_files(Json{{"results_ndjson", "r.ndjson"}});
  add_search_computation_guidance(summary, result, result);
  const auto& guidance = summary["computation_data_source_guidance"];
  EXPECT_EQ(guidance["avoid"].get<std::string>().size(), 66u);
  EXPECT_EQ(guidance["matched_total_scope"].get<std::string>().size(), 153u);
  EXPECT_TRUE(guidance["matched_total_scope"].get<std::string>().starts_with("`matched_total`"));
  EXPECT_EQ(guidance["python_handoff"].get<std::string>().size(), 149u);
  EXPECT_EQ(guidance["returned_rows_scope"].get<std::string>().size(), 141u);
  EXPECT_EQ(guidance["sample_scope"].get<std::string>().size(), 107u);
}

// The second argument supplies the saved files and the third decides whether this is a search.
// Passing them separately shows that neither can stand in for the other.
TEST(SearchGuidance, FilesComeFromThePayloadAndRecognitionFromTheResult) {
  const Json files{{"results_ndjson", "r.ndjson"}};
  const Json payload{{"result_files", files}};
  // The result_files object is left empty here, so guidance in the first check can have come from
  // nowhere but the payload.
  const Json search = search_with_files(Json::object());

  Json summary = Json::object();
  add_search_computation_guidance(summary, payload, search);
  EXPECT_TRUE(summary.contains("computation_data_source_guidance")) << "files in the payload";

  summary = Json::object();
  // The roles are swapped: the payload now looks like a search and has files, but the third
  // argument holds just result_files and is not recognised. The summary stays an empty object,
  // without even a null member.
  add_search_computation_guidance(summary, search_with_files(files), payload);
  EXPECT_TRUE(summary.empty()) << "payload alone is no search";

  summary = Json::object();
  // A file_path beside result_files is not enough to pass as a search, although both arguments
  // carry a usable rows file.
  const Json fetch{{"file_path", "page.md"}, {"result_files", files}};
  add_search_computation_guidance(summary, fetch, fetch);
  EXPECT_TRUE(summary.empty()) << "a web fetch is no search";

  // Guidance already in the summary is kept, even though these arguments produced new guidance in
  // the first check.
  summary = Json{{"computation_data_source_guidance", "earlier"}};
  add_search_computation_guidance(summary, payload, search);
  EXPECT_EQ(summary, (Json{{"computation_data_source_guidance", "earlier"}}));
}

}  // namespace
}  // namespace ostrel::tools
