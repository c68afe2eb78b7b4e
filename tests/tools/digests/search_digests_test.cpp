/*
 * Checks how search and document-fetch results are condensed into small JSON digests with counts,
 * short samples and preview rows. Each test hands a tool's input or result, mostly written as JSON
 * literals, to one builder and compares fields of the returned object. Standard searches and
 * document fetches call their builders directly, while web searches go through
 * build_tool_result_digest, which picks the digest by tool name. Samples are capped but the counts
 * beside them are not, so the tests check both. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include "tools/digests/search_digests.hpp"
#include "tools/digests/tool_result_digest.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

// Counts are read from several places in the value, and the number of rows is the fallback for
// returned_count only. An unreadable or missing total becomes 0 here, not null.
TEST(StandardSearchDigest, CountsComeFromTheValuesOwnCountPaths) {
  struct Case {
    const char* counts;  // merged into a standard value with two rows
    std::uint64_t matched_total;
    std::uint64_t returned_count;
  };
  // "1,234" is not readable because of its separator, so the total is 0 and the two rows give the
  // returned count. A total_found of 12 serves as both numbers and outweighs the two rows.
  for (const auto& c : std::vector<Case>{
           {R"({"matched_total": "1,234"})", 0, 2},
           {R"({"matched_total": 40, "returned_count": 2})", 40, 2},
           {R"({"meta": {"total_hits": "900"}, "returned": 2})", 900, 2},
           {R"({"data": {"pagination": {"total": 55, "count": 20}}})", 55, 20},
           {R"({"total_found": 12})", 12, 12},
       }) {
    Json search = j(R"({"query": "q", "results": [{"patent_number": "US1", "source": "patent"},
                                                  {"paper_id": "P2", "source": "paper"}]})");
    // The count keys land beside results, so the two rows stay in place for the fallback.
    search.update(j(c.counts));
    auto digest = build_standard_search_digest(search);
    EXPECT_EQ(digest["matched_total"], c.matched_total) << c.counts;
    EXPECT_EQ(digest["returned_count"], c.returned_count) << c.counts;
  }
}

// Rows are read in order and a value of the wrong type is skipped without losing the rest of its
// row. The last element is no object and adds nothing.
TEST(StandardSearchDigest, PatentNumbersAssigneesAndIdentitiesInRowOrder) {
  auto digest = build_standard_search_digest(j(R"({"returned_count": 4, "results": [
      {"patent_number": "  ", "paper_id": "P-1", "assignees": ["Acme Corp", " ", 3, "ACME CORP"]},
      {"patent_number": 7, "doc_uid": "doc-2", "assignees": ["Beta", "acme corp"]},
      {"patent_number": "CN1000A", "id": "x", "assignees": "Gamma"},
      {"url": " https://example.org/p "},
      "not a row"]})"));
  // The blank text and the number 7 are not patent numbers, which leaves the third row.
  EXPECT_EQ(digest["top_patent_numbers"], j(R"(["CN1000A"])"));
  // Names are compared without regard to capitals and the first spelling is kept, so the three
  // forms of Acme Corp give one entry. Gamma is missing because its assignees value is a string,
  // not an array.
  EXPECT_EQ(digest["top_assignees"], j(R"(["Acme Corp", "Beta"])"));
  // A row gives at most one identity. The first row gives none although it has a paper_id, whereas
  // the number 7 does not keep the second row from giving its doc_uid. In the third row the patent
  // number wins over id, and the url of the fourth is trimmed.
  EXPECT_EQ(digest["doc_identities"], j(R"(["doc-2", "CN1000A", "https://example.org/p"])"));
  EXPECT_EQ(digest["result_files"], nullptr);
  EXPECT_EQ(digest["path_handles_count"], 0);
}

// Thirty distinct rows exceed each cap: 5 patent numbers, 5 assignees and 24 identities. The
// earliest rows are kept, so the last identity is US23.
TEST(StandardSearchDigest, ListsAreCapped) {
  Json rows = Json::array();
  for (int i = 0; i < 30; ++i)
    rows.push_back({{"patent_number", "US" + std::to_string(i)}, {"assignees", {"Co " + std::to_string(i)}}});
  auto digest = build_standard_search_digest({{"returned_count", 30}, {"results", rows}});
  EXPECT_EQ(digest["top_patent_numbers"].size(), 5u);
  EXPECT_EQ(digest["top_assignees"], j(R"(["Co 0", "Co 1", "Co 2", "Co 3", "Co 4"])"));
  EXPECT_EQ(digest["doc_identities"].size(), 24u);
  EXPECT_EQ(digest["doc_identities"][23], "US23");
}

// The first case fills a null bundle_dir from the top level and drops the unknown key x. In the
// second, the nested "@a" wins over "@b" and the number 5 is copied as it is. The third has
// nothing usable in either place, so the whole field is null.
TEST(StandardSearchDigest, ReplayFilesFromResultFilesElseTheTopLevelBundle) {
  for (auto [value, files] : std::vector<std::pair<const char*, const char*>>{
           {R"({"result_files": {"bundle_dir": null, "results_ndjson": "@session/s/results.ndjson", "x": 1},
                "bundle_dir": "@session/s"})",
            R"({"results_ndjson": "@session/s/results.ndjson", "bundle_dir": "@session/s"})"},
           {R"({"result_files": {"search_trace_json": 5, "bundle_dir": "@a"}, "bundle_dir": "@b"})",
            R"({"search_trace_json": 5, "bundle_dir": "@a"})"},
           {R"({"result_files": "nope", "bundle_dir": null})", "null"},
       }) {
    Json search = j(value);
    // An empty list and a zero count are added to each case, so the cases differ in their file
    // fields alone.
    search["results"] = Json::array();
    search["returned_count"] = 0;
    EXPECT_EQ(build_standard_search_digest(search)["result_files"], j(files)) << value;
  }
}

// The fetch result mixes readable and unreadable values: the string "3" is a valid total, while a
// failed_count of -1 is read as 0.
TEST(DocumentFetchDigest, CountsKeyTypeAndManifest) {
  auto fetch = j(R"({"total": "3", "success_count": 2, "failed_count": -1, "manifest_path": " @session/f/manifest.json ",
                     "results": [
                       {"key": "US1", "success": true, "session_file_path": "@session/f/US1.md", "markdown": "# A"},
                       {"key": "US2", "success": true, "session_file_path": " "},
                       {"key": "US3", "success": false, "status": "failed"}]})");
  // An empty key_type is kept because it is a string. Only a missing key or another type gives
  // "auto".
  for (auto [input, key_type] : std::vector<std::pair<const char*, Json>>{
           {R"({"key_type": 5})", "auto"}, {R"({"key_type": ""})", ""}, {R"({"key_type": "pn"})", "pn"}, {"{}", "auto"}}) {
    EXPECT_EQ(build_patent_paper_fetch_context_delta(j(input), fetch)["key_type"], key_type) << input;
  }
  auto digest = build_patent_paper_fetch_context_delta(j("{}"), fetch);
  EXPECT_EQ(digest["total"], 3);
  EXPECT_EQ(digest["success_count"], 2);
  EXPECT_EQ(digest["failed_count"], 0);
  // One of three rows counts: the second has a blank path and the third has none.
  EXPECT_EQ(digest["session_file_paths_count"], 1);
  EXPECT_EQ(digest["manifest_path"], "@session/f/manifest.json");
  EXPECT_EQ(digest["first_image_url"], nullptr);
  EXPECT_EQ(digest["image_refs_sample"], Json::array());
  // Failed documents are previewed as well, so all three rows appear.
  EXPECT_EQ(digest["preview_rows"].size(), 3u);
}

// Two image references per document make 60 in all, and the sample of six is used up by the first
// three documents.
TEST(DocumentFetchDigest, ThirtyDocumentsGiveTwentyRowsSixImageRefsAndSixHandles) {
  Json rows = Json::array();
  Json handles = Json::array();
  for (int i = 0; i < 30; ++i) {
    rows.push_back({{"patent_number", "US" + std::to_string(i)},
                    {"success", true},
                    {"image_refs", {"@tool:r/img" + std::to_string(i) + "a", "@tool:r/img" + std::to_string(i) + "b"}},
                    {"markdown", "text"}});
    handles.push_back({{"handle", "@session/f/US" + std::to_string(i) + ".md"}, {"field", "session_file_path"}});
  }
  auto digest = build_patent_paper_fetch_context_delta(j(R"({"include_images": true})"),
                                                       {{"results", rows}, {"path_handles", handles}});
  EXPECT_EQ(digest["preview_rows"].size(), 20u);
  EXPECT_EQ(digest["preview_rows"][0]["patent_number"], "US0");
  EXPECT_EQ(digest["image_refs_sample"],
            j(R"(["@tool:r/img0a", "@tool:r/img0b", "@tool:r/img1a", "@tool:r/img1b", "@tool:r/img2a",
                  "@tool:r/img2b"])"));
  // The count covers all 30 handles, though the sample beside it stops at six.
  EXPECT_EQ(digest["path_handles_count"], 30);
  EXPECT_EQ(digest["path_handles_sample"].size(), 6u);
  EXPECT_EQ(digest["total"], 0) << "only the result's own total is read, never the rows";
  EXPECT_EQ(digest["images_requested"], true);
  // The input asked for images and the rows carry references, which together give the state
  // "returned".
  EXPECT_EQ(digest["image_request_state"], "returned");
  EXPECT_EQ(digest["first_image_ref"], "@tool:r/img0a");
}

// Web searches of the built-in tools, with row layouts of several servers.
TEST(SearchCallDigest, RowsAreReadByKeyAndOnlyUsableHitsArePreviewed) {
  struct Case {
    const char* input;
    const char* result;
    std::uint64_t returned_count;
    std::vector<std::string> top_urls;
  };
  // The first case counts all 10 rows, including the one without a link, but lists just the first
  // four usable urls. The last two cases, a bare array and a list under rows, are counted without
  // giving urls. In the last one the total of 80 does not replace the returned count of 2.
  for (const auto& c : std::vector<Case>{
           {R"({"query": "rust async"})",
            R"({"results": [{"title": "A", "url": "https://a.example", "snippet": "s"},
                            {"name": "B", "link": "https://b.example", "description": "d"},
                            {"headline": "C", "href": "https://c.example", "content": "c"},
                            {"title": "no link"},
                            {"title": "D", "url": "https://d.example", "description": "t"},
                            {"title": "E", "url": "https://e.example", "summary": "e"},
                            {"title": "F", "url": "https://f.example", "snippet": "f"},
                            {"title": "G", "url": "https://g.example", "snippet": "g"},
                            {"title": "H", "url": "https://h.example", "snippet": "h"},
                            {"title": "I", "url": "https://i.example", "snippet": "i"}]})",
            10,
            {"https://a.example", "https://b.example", "https://c.example", "https://d.example"}},
           {R"({"query": 3})", R"({"hits": [{"title": "only", "url": "u"}], "meta": {"returned": "1"}})", 1, {"u"}},
           {"{}", R"([{"title": "A", "url": "https://a.example"}, {"title": "B", "url": "https://b.example"}])", 2, {}},
           {"{}", R"({"rows": [{"title": "x"}, {"url": "y"}], "total": 80})", 2, {}},
       }) {
    auto digest = build_tool_result_digest("web_search", j(c.input), j(c.result));
    EXPECT_EQ(digest["returned_count"], c.returned_count) << c.result;
    EXPECT_EQ(digest["top_urls"].get<std::vector<std::string>>(), c.top_urls) << c.result;
    EXPECT_LE(digest["preview_rows"].size(), 4u);
    // The inputs name no type, so "web" is the default. The next call shows a type of its own
    // being kept.
    EXPECT_EQ(digest["type"], "web");
  }
  auto digest = build_tool_result_digest("search", j(R"({"query": " q ", "type": "news"})"),
                                         j(R"({"results": [], "total_results": "17"})"));
  // Compares the whole object, so an added or lost key fails the test. The query keeps its spaces,
  // and the total in text form becomes the number 17.
  EXPECT_EQ(digest, j(R"({"query": " q ", "type": "news", "returned_count": 0, "total_available": 17,
                          "top_urls": [], "preview_rows": [], "path_handles_count": 0,
                          "path_handles_sample": []})"));
}

// Previews use the same key names as the normalised rows: link becomes url, domain becomes
// site_name and date becomes published_at. Keys outside that shape, such as extra, are dropped.
TEST(SearchCallDigest, PreviewRowsAreTheNormalisedRowObjects) {
  auto digest = build_tool_result_digest(
      "search", j(R"({"query": "solar"})"),
      j(R"({"results": [{"title": " Solar cells ", "link": "https://pv.example/1", "snippet": "Efficiency",
                         "domain": "pv.example", "date": "2024-05-01", "score": 0.9, "extra": "dropped"}]})"));
  EXPECT_EQ(digest["preview_rows"],
            j(R"([{"title": "Solar cells", "url": "https://pv.example/1", "snippet": "Efficiency",
                   "site_name": "pv.example", "published_at": "2024-05-01", "score": 0.9}])"));
  // Without a readable total the key is left out, not written as null.
  EXPECT_FALSE(digest.contains("total_available"));

  // An excerpt that happens to hold JSON text stays text.
  auto json_like = build_tool_result_digest(
      "search", j("{}"), j(R"({"results": [{"title": "Config", "url": "https://c.example", "snippet": "{\"a\": 1}"}]})"));
  EXPECT_EQ(json_like["preview_rows"][0]["snippet"], R"({"a": 1})");
}

}  // namespace
}  // namespace ostrel::tools
