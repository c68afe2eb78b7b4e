// Per-tool summary additions, the document-fetch image summary and the
// summary operations, including the summary a finished call gets.
#include <gtest/gtest.h>

#include "tools/digests/normalisers/result_summary.hpp"
#include "tools/digests/normalisers/summary_additions.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Each addition is written only if its value can be read, so a bad value leaves its key out and
// raises no error. The comparison is on the whole object, which also catches keys that should not
// be there.
TEST(FilesSummaryAdditions, ReadsTextsCountsAndFlagsLeniently) {
  struct Case {
    std::string what;
    Json arguments;
    Json result;
    Json additions;
  };
  // An unreadable count passes the search on to the next key: "many" gives way to 120, and -3 to
  // the text "7", while the fractional start_line has no substitute and disappears. Flags are
  // stricter than counts, so the text "true" is dropped. In the cut listing the count of 2 is not
  // carried over. In the chunked write the zeros must survive, as next_sequence 0 is a real
  // position and not a missing one.
  const std::vector<Case> cases = {
      {"no arguments, no action", Json(), Json{{"bytes_written", 10}}, Json{{"bytes_written", 10}}},
      {"content kind falls through blanks", Json{{"action", " cat "}}, Json{{"content_kind", " "}, {"type", "pdf"}},
       Json{{"action", "cat"}, {"content_kind", "pdf"}}},
      {"total lines from document_line_count",
       Json::object(), Json{{"total_lines", "many"}, {"document_line_count", 120}}, Json{{"total_lines", 120}}},
      {"total lines with plus sign", Json::object(), Json{{"total_lines", "+42"}}, Json{{"total_lines", 42}}},
      {"negative and fractional counts", Json::object(),
       Json{{"total_lines", -3}, {"start_line", 4.5}, {"document_line_count", "7"}}, Json{{"total_lines", 7}}},
      {"flags only as booleans", Json::object(), Json{{"committed", "true"}, {"transactional", true}, {"has_more", false}},
       Json{{"transactional", true}, {"has_more", false}}},
      {"a cut listing says so, and how to see the rest", Json{{"action", "find"}},
       Json{{"truncated", true}, {"hint", "Only the first 2 of 9 ..."}, {"count", 2}},
       Json{{"action", "find"}, {"truncated", true}, {"hint", "Only the first 2 of 9 ..."}}},
      {"a whole listing", Json{{"action", "ls"}}, Json{{"truncated", false}, {"hint", " "}},
       Json{{"action", "ls"}, {"truncated", false}}},
      {"a chunked write",
       Json{{"action", "begin_write"}},
       Json{{"write_id", " w1 "}, {"target_ref", "@session/out.md"}, {"target_display_name", "out.md"},
            {"next_sequence", 0}, {"chunk_target_bytes", "65536"}, {"recommended_append_max_bytes", 60000},
            {"append_payload_max_bytes", 120000}, {"atomic_finish", true}, {"bytes_appended", 0},
            {"chunks_appended", 0}, {"chunks_written", 2}, {"end_line", 9}, {"start_line", 1}},
       Json{{"action", "begin_write"}, {"write_id", "w1"}, {"target_ref", "@session/out.md"},
            {"target_display_name", "out.md"}, {"next_sequence", 0}, {"chunk_target_bytes", 65536},
            {"recommended_append_max_bytes", 60000}, {"append_payload_max_bytes", 120000}, {"atomic_finish", true},
            {"bytes_appended", 0}, {"chunks_appended", 0}, {"chunks_written", 2}, {"end_line", 9}, {"start_line", 1}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_files_result_summary_additions(c.arguments, c.result), c.additions) << c.what;
}

TEST(WebFetchSummaryAdditions, PageFactsAndHandleCount) {
  // The handle count is written even when there is nothing to count, so this summary is never
  // empty.
  EXPECT_EQ(build_web_fetch_result_summary_additions(Json::object()), (Json{{"path_handles_count", 0}}));
  // A blank file_path gives way to saved_to. Of the eleven sections nine are usable text, and
  // sections_count reports those nine although the list stops at six. Of the four handles the
  // plain string and the object with a filled handle count, which makes 2.
  const Json result{{"cached", true},
                    {"file_path", " "},
                    {"saved_to", " @session/page.md "},
                    {"line_count", "80"},
                    {"char_count", 4000},
                    {"sections", {"A", " B ", "C", "", 4, "D", "E", "F", "G", "H", "I"}},
                    {"path_handles", {"@session/page.md", {{"handle", "@tool:x"}}, {{"handle", " "}}, 5}}};
  EXPECT_EQ(build_web_fetch_result_summary_additions(result),
            (Json{{"cached", true}, {"file_path", "@session/page.md"}, {"line_count", 80}, {"char_count", 4000},
                  {"sections", {"A", "B", "C", "D", "E", "F"}}, {"sections_count", 9}, {"path_handles_count", 2}}));
  // With no usable section, both the list and its count are left out; no zero is written for it.
  EXPECT_EQ(build_web_fetch_result_summary_additions(Json{{"sections", {1, nullptr}}}),
            (Json{{"path_handles_count", 0}}));
}

// The action comes from the arguments, then from the result, then defaults to "analyze", and is
// trimmed and put in lower case. It decides whether a total is reported as images_analyzed or as
// total, and whether continuation fields and warnings are carried.
TEST(ImageAnalysisDelta, ActionDecidesWhatIsCarried) {
  struct Case {
    std::string what;
    Json arguments;
    Json result;
    Json delta;
  };
  // A blank action in the arguments is still an answer: it stops the default and is written as an
  // empty string, so the call is treated as some other action. There previewable_count stands in
  // for the missing total. In the last case the null warnings and the count of -1 are dropped,
  // while "1" is read as a number.
  const std::vector<Case> cases = {
      {"no action anywhere is analyze", Json(), Json{{"total", 10}}, Json{{"action", "analyze"}, {"images_analyzed", 10}}},
      {"own images_analyzed wins", Json{{"action", " AnAlyze "}}, Json{{"total", 10}, {"images_analyzed", 3}},
       Json{{"action", "analyze"}, {"images_analyzed", 3}}},
      {"other action: total and nothing more", Json{{"action", "inspect"}},
       Json{{"total", 4}, {"has_more", true}, {"warnings", {"w"}}, {"status", " ok "}},
       Json{{"action", "inspect"}, {"total", 4}, {"status", "ok"}}},
      {"blank action stays blank", Json{{"action", "  "}}, Json{{"previewable_count", 2}},
       Json{{"action", ""}, {"total", 2}}},
      {"analyze continuation fields", Json(),
       Json{{"action", "analyze"}, {"warnings", nullptr}, {"follow_up", {{"next", "batch"}}}, {"scope_kind", "figures"},
            {"batch_index", "1"}, {"batch_count", 3}, {"remaining_count", -1}, {"has_more", true},
            {"continuation_state_id", "c1"}},
       Json{{"action", "analyze"}, {"follow_up", {{"next", "batch"}}}, {"scope_kind", "figures"}, {"batch_index", 1},
            {"batch_count", 3}, {"has_more", true}, {"continuation_state_id", "c1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_image_analysis_context_delta(c.arguments, c.result), c.delta) << c.what;
}

// Two things are tested together: how a single row is judged, and how those judgements combine
// into one state for the fetch. The counters are checked beside the state because the same state
// can arise from different rows.
TEST(FetchImageSummary, StatesOfRowsAndOfTheFetch) {
  struct Case {
    std::string what;
    Json arguments;
    Json result;
    std::vector<Json> rows;
    std::string state;
    // In the order of the case table: rows counted as having images, rows that asked for images
    // and got none, and the sum of the image counts.
    std::uint64_t with_images, requested_but_empty, total;
  };
  const Json with_three{{"image_count", 3}, {"first_image_url", "https://i/1"}};
  const Json no_images{{"success", true}};
  // Rows with images and rows that came back empty make "partial" when both occur. Failed rows add
  // their images to the totals but do not influence the state, and they are not counted as empty;
  // a status of "FAILED" outweighs success true. A row marked not_requested adds its 2 images to
  // the 3 of the other row, giving 5, yet only one row counts as having images. A row's own
  // request flag of false overrides the flag of the fetch, so that row is not reported as empty.
  const std::vector<Case> cases = {
      {"no rows", Json{{"include_images", true}}, Json::object(), {}, "not_requested", 0, 0, 0},
      {"one with, one without", Json{{"include_images", true}}, Json::object(), {with_three, no_images}, "partial", 1, 1,
       3},
      {"every row failed", Json{{"include_images", true}}, Json::object(),
       {Json{{"success", false}, {"image_count", 2}}, Json{{"status", "FAILED"}, {"success", true}}}, "not_requested", 1,
       0, 2},
      {"image_state returned without image fields", Json{{"include_images", true}}, Json::object(),
       {Json{{"image_state", " returned "}}}, "returned", 1, 0, 0},
      {"not_requested row still counts its images", Json{{"include_images", true}}, Json::object(),
       {Json{{"image_state", "not_requested"}, {"image_count", 2}}, with_three}, "returned", 1, 0, 5},
      {"result state kept", Json(), Json{{"image_request_state", "partial"}}, {with_three}, "partial", 1, 0, 3},
      {"capitalised result state recomputed", Json(), Json{{"image_request_state", "PARTIAL"}}, {with_three},
       "returned", 1, 0, 3},
      {"not requested, rows without images", Json{{"include_images", false}}, Json::object(), {no_images},
       "not_requested", 0, 0, 0},
      {"requested, none returned", Json(), Json{{"images_requested", true}}, {no_images, no_images},
       "requested_but_empty", 0, 2, 0},
      {"row's own request flag", Json(), Json{{"images_requested", true}},
       {Json{{"images_requested", false}}, with_three}, "returned", 1, 0, 3},
  };
  for (const auto& c : cases) {
    // A state already in the result is kept only when spelled exactly as expected: "partial" stays
    // although the single row alone would give "returned", while "PARTIAL" is ignored and the
    // state is worked out from the rows.
    const auto summary = summarize_document_fetch_images(c.arguments, c.result, c.rows);
    EXPECT_EQ(summary.image_request_state, c.state) << c.what;
    EXPECT_EQ(summary.rows_with_images, c.with_images) << c.what;
    EXPECT_EQ(summary.rows_requested_but_empty, c.requested_but_empty) << c.what;
    EXPECT_EQ(summary.total_image_count, c.total) << c.what;
  }
  // Requested is inferred from the rows when nothing says so.
  const auto inferred = summarize_document_fetch_images(Json(), Json(), {Json{{"images", {{{"url", "https://i/9"}}}}}});
  // The arguments and the result are both null here, so the images array of the single row is the
  // sole evidence of a request.
  EXPECT_TRUE(inferred.images_requested);
  EXPECT_EQ(inferred.first_image_url, "https://i/9");
  EXPECT_EQ(inferred.image_request_state, "returned");
}

TEST(FetchImageRowReaders, CountsFailuresAndFirstImages) {
  // The unreadable image_count does not settle the matter; the next key is tried and its text "4"
  // is read as a number.
  EXPECT_EQ(row_image_count(Json{{"image_count", "x"}, {"images_count", "4"}}), 4u);
  // Three entries give 2, because the number under image_url hides the url beside it. The readers
  // that list image addresses skip such an entry too, so count and list agree.
  EXPECT_EQ(row_image_count(Json{{"images", {{{"url", "a"}}, {{"image_url", 1}, {"url", "b"}}, {{"image_url", "c"}}}}}),
            2u);
  EXPECT_EQ(row_image_count(Json{{"image_urls", {"a", " ", "b"}}}), 2u);
  // A single first image is proof of one image when neither a count nor a list is given.
  EXPECT_EQ(row_image_count(Json{{"first_image_url", "a"}}), 1u);
  EXPECT_EQ(row_image_count(Json("row")), 0u);
  // The status is trimmed, compared without regard to case and stronger than the success flag. The
  // flag itself works only as a boolean, so the text "false" below does not mark a failure.
  EXPECT_TRUE(row_fetch_failed(Json{{"status", " Error "}, {"success", true}}));
  EXPECT_TRUE(row_fetch_failed(Json{{"success", false}}));
  EXPECT_FALSE(row_fetch_failed(Json{{"success", "false"}}));
  // A blank first reference falls through to the first entry of the list.
  EXPECT_EQ(row_first_image_ref(Json{{"first_image_ref", " "}, {"image_refs", {"@r/1", "@r/2"}}}), "@r/1");
}

TEST(SummaryOperations, NeverOverwriteAndAnnotateReplaces) {
  Json summary{{"has_more", false}, {"title", "kept"}};
  // Presence decides, not truth: has_more is false but set, so the later true is ignored and just
  // the new line_count is added.
  merge_summary_additions(summary, Json{{"has_more", true}, {"line_count", 3}});
  EXPECT_EQ(summary, (Json{{"has_more", false}, {"title", "kept"}, {"line_count", 3}}));
  // The same rule holds for single strings, and an empty optional adds no key, not even a null
  // one.
  insert_summary_string(summary, "title", "new");
  insert_summary_string(summary, "note", std::nullopt);
  insert_summary_string(summary, "file", "f.md");
  EXPECT_EQ(summary["title"], "kept");
  EXPECT_FALSE(summary.contains("note"));
  EXPECT_EQ(summary["file"], "f.md");

  Json result{{"bytes_written", 5}, {"result_summary", {{"old", true}}}, {"lineage_confidence", "explicit"}};
  // The result is changed in place as well as summarised. The summary already stored under
  // result_summary is taken into the new one, which is how "old" survives, and the combined object
  // then replaces it, so the returned and the stored summary are equal.
  auto built = annotate_result_summary("files", Json{{"action", "write"}}, result);
  ASSERT_TRUE(built);
  const Json expected{{"action", "write"}, {"bytes_written", 5}, {"lineage_confidence", "explicit"}, {"old", true}};
  EXPECT_EQ(*built, expected);
  EXPECT_EQ(result["result_summary"], expected);

  Json plain{{"answer", 42}};
  // When there is nothing to report, no summary is returned and the result stays untouched, so an
  // empty result_summary object does not appear.
  EXPECT_FALSE(annotate_result_summary("ask", Json(), plain));
  EXPECT_FALSE(plain.contains("result_summary"));
  Json not_object = Json::array();
  // The summary exists because web_fetch reports a handle count even for input without fields. An
  // array has no place for a result_summary key, so it is returned to the caller but not stored.
  EXPECT_TRUE(annotate_result_summary("web_fetch", Json(), not_object));
  EXPECT_EQ(not_object, Json::array());
}

TEST(ResultSummary, GenericFieldsOnlyForUnrecognisedMcpResults) {
  // The generic fields are the fallback for an MCP result that no specific reader claims. The two
  // items give row_count 2, while the total of 9 is reported separately, since the payload may
  // show only part of what was found.
  Json generic{{"structuredContent", {{"status", "ok"}, {"items", {1, 2}}, {"total", 9}}},
               {"path_handles", {{{"handle", "@tool:r/payload.json"}}}}};
  auto summary = annotate_result_summary("mcp_misc__list", Json(), generic);
  ASSERT_TRUE(summary);
  // The preview repeats the payload's own fields and adds matched_total, so the 9 appears there
  // under two names.
  EXPECT_EQ(*summary, (Json{{"primary_payload_kind", "structured"},
                            {"row_count", 2},
                            {"total", 9},
                            {"total_count", 9},
                            {"files_followup_allowed", true},
                            {"path_handles_count", 1},
                            {"semantic_preview", {{"items", {1, 2}}, {"matched_total", 9}, {"status", "ok"}, {"total", 9}}}}));

  // A title and a url make this a web search row, and recognition switches the generic fields off:
  // no payload kind, preview or handle count is added, just the query from the arguments and the
  // number of rows.
  Json search{{"structuredContent", {{"results", {{{"title", "T"}, {"url", "https://a"}}}}}}};
  auto searched = annotate_result_summary("mcp_web__search", Json{{"query", "q"}}, search);
  ASSERT_TRUE(searched);
  EXPECT_EQ(*searched, (Json{{"query", "q"}, {"row_count", 1}})) << "web search recognised: no follow-up fields";
}

}  // namespace
}  // namespace ostrel::tools
