// The view of the rows the request's searches showed the model: which records
// give runs, the totals, the degradation ladder and the identifying member
// of a row, with a golden view before and after degradation.
#include "context_packs/working_set/search_result_view.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"
#include "support/json_literal.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;
using test::j;

// The row mixes short strings, a long abstract, a nested object, arrays, a number and a boolean,
// so that the degradation levels have different kinds of member to drop. Keep i between 1 and 9,
// since the date puts a literal 0 before it.
Json patent_row(int i) {
  return {{"patent_number", "EP" + std::to_string(3000000 + i)},
          {"title", "Sulfide electrolyte " + std::to_string(i)},
          {"abstract", test::repeat("a", 500)},
          {"priority_date", {{"date", "2019-01-0" + std::to_string(i)}, {"country", "JP"}}},
          {"ipc", {"H01M 10/0562"}},
          {"assignees", {"ACME Corp"}},
          {"claims", {"1. A battery"}},
          {"year", 2020 + i},
          {"granted", i % 2 == 0}};
}

// The blanks around the id and the query, and the blank display_ref, are there to be trimmed or
// dropped by the builder. The returned count is ten above the visible rows, so a test can tell the
// two numbers apart.
Json search_record(std::string id, int rows, bool recoverable) {
  Json record = {{"tool_call_id", " " + id + " "},
                 {"tool_name", "mcp_patents__semantic_search"},
                 {"semantic_query", "  sulfide solid electrolyte "},
                 {"returned_count", rows + 10},
                 {"result_summary", {{"artifact_ref", "@tool:" + id}, {"display_ref", "  "}}},
                 {"prompt_view", {{"rows", Json::array()}}}};
  for (int i = 1; i <= rows; ++i) record["prompt_view"]["rows"].push_back(patent_row(i));
  // The pointer names the whole result list, not one row, which makes all the returned rows of
  // this run recoverable.
  if (recoverable) record["exact_read_plan"] = {{"artifact_ref", "@tool:" + id}, {"json_pointer", "/results"}};
  return record;
}

// Only c1 and c2 can give runs: c1 has 2 visible rows of 12 returned and a read plan, c2 has 3 of
// 13 and no plan. The tests below rely on this order and on these counts.
std::vector<Json> request_records() {
  return {search_record("c1", 2, true),
          j(R"({"tool_name": "web_search", "raw_payload": {"results": [{"url": "https://a"}]}})"),  // no prompt view
          j(R"({"tool_name": "files", "prompt_view": {"rows": [{"path": "a"}]}})"),              // no search
          search_record("c2", 3, false)};
}

std::string view_text(const SearchResultView& view) { return infra::json_dump(infra::write_json(view), 2); }

TEST(SearchResultView, RunsComeOnlyFromPromptViewsOfSearches) {
  const auto view = build_working_set_search_result_view(request_records());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->run_count, 2u);
  ASSERT_EQ(view->runs.size(), 2u);
  const SearchResultViewRun& first = view->runs[0];
  EXPECT_EQ(first.tool_call_id, "c1");
  EXPECT_EQ(first.query, "sulfide solid electrolyte");
  EXPECT_EQ(first.returned_count, 12u);
  EXPECT_EQ(first.visible_rows, 2u);
  EXPECT_EQ(first.artifact_ref, "@tool:c1");
  EXPECT_EQ(first.display_ref, std::nullopt);
  EXPECT_TRUE(first.exact_read_plan);
  EXPECT_FALSE(view->runs[1].exact_read_plan);
  // The sums are 12 + 13 = 25 returned and 2 + 3 = 5 visible. The recoverable total takes c1's
  // returned count of 12, not its 2 visible rows, and nothing from c2.
  EXPECT_EQ(view->totals.returned_rows, 25u);
  EXPECT_EQ(view->totals.prompt_visible_rows, 5u);
  EXPECT_EQ(view->totals.artifact_recoverable_rows, 12u);

  // With no run to show there is no view at all, rather than a view with zero runs.
  EXPECT_FALSE(build_working_set_search_result_view({j(R"({"tool_name": "search", "raw_payload": {"rows": [1]}})")}));
  EXPECT_FALSE(build_working_set_search_result_view({}));

  // Adding the largest 64-bit value to itself would wrap to one below it, so the total has to stop
  // at the maximum instead.
  Json huge = search_record("c3", 1, true);
  huge["returned_count"] = std::numeric_limits<std::uint64_t>::max();
  const auto saturated = build_working_set_search_result_view({huge, huge});
  EXPECT_EQ(saturated->totals.returned_rows, std::numeric_limits<std::uint64_t>::max());
}

TEST(SearchResultView, SerializedCharsCountTheWrittenView) {
  auto view = build_working_set_search_result_view(request_records());
  ASSERT_TRUE(view);
  // The count is in characters of the compact JSON, not in bytes and not of the indented text that
  // view_text gives. It has to equal a real dump exactly, because ladder_steps sets budgets that
  // differ from it by one.
  EXPECT_EQ(view->serialized_chars(), infra::utf8_char_count(infra::json_dump(infra::write_json(*view))));
  // These edits touch what degradation changes: the rows, the completeness key, the omitted fields
  // and an emptied list. The new row holds é and ✓, which take two and three bytes in UTF-8, so a
  // count of bytes would come out too high.
  view->runs[0].rows.push_back("é long row ✓");
  view->completeness = "analysis_rows";
  view->omitted_fields = {"abstract"};
  view->runs[1].rows.clear();
  EXPECT_EQ(view->serialized_chars(), infra::utf8_char_count(infra::json_dump(infra::write_json(*view))));
}

// Each level of the ladder, reached by a budget one below what the previous level left.
struct LadderStep {
  std::optional<std::string> completeness;
  std::string rows;  // of the first run
  std::vector<std::string> omitted;
  SearchResultView view;
};
// Walks the ladder by tightening the budget. The first budget is the full size, so step 0 is the
// undegraded view; each later one is a character too small for the level before. The view passed
// in needs at least one run, because the rows are read from runs[0].
std::vector<LadderStep> ladder_steps(const SearchResultView& built) {
  std::vector<LadderStep> steps;
  std::uint64_t budget = built.serialized_chars();
  // Six rounds are enough for the undegraded view and the five levels below it.
  for (int i = 0; i < 6; ++i) {
    // Each round starts again from the built view, so a single call must pass through all the
    // levels above the one it ends on.
    SearchResultView view = built;
    view.degrade_to_char_budget(budget);
    steps.push_back({view.completeness, infra::json_dump(Json(view.runs[0].rows)), view.omitted_fields, view});
    if (view.completeness == "artifact_only") break;
    budget = view.serialized_chars() - 1;
  }
  return steps;
}

TEST(SearchResultView, LadderShrinksRowsAndKeepsTotals) {
  const auto built = build_working_set_search_result_view(request_records());
  ASSERT_TRUE(built);
  const std::vector<LadderStep> steps = ladder_steps(*built);
  std::vector<std::optional<std::string>> levels;
  for (const LadderStep& step : steps) {
    levels.push_back(step.completeness);
    EXPECT_EQ(infra::write_json(step.view.totals), infra::write_json(built->totals));
    EXPECT_EQ(step.view.run_count, 2u);
    // visible_rows records what the model was shown, so it stays 3 even at the levels where the
    // rows themselves are gone.
    EXPECT_EQ(step.view.runs[1].visible_rows, 3u);
  }
  EXPECT_EQ(levels, (std::vector<std::optional<std::string>>{std::nullopt, "analysis_rows", "identity_rows",
                                                             "minimal_identity_rows", "row_ids_only", "artifact_only"}));
  // A view that fits is left as it was built, without a completeness key.
  EXPECT_EQ(view_text(steps[0].view), view_text(*built));
  EXPECT_EQ(view_text(steps[0].view).find("completeness"), std::string::npos);
  // At row_ids_only a row shrinks from an object to the bare value of its identifying member.
  EXPECT_EQ(steps[4].rows, R"(["EP3000001","EP3000002"])");
  // With the rows gone, the artifact reference and the read plan are what is left for finding them
  // again, so the last level must keep both.
  EXPECT_EQ(steps[5].view.runs[0].artifact_ref, "@tool:c1");
  EXPECT_TRUE(steps[5].view.runs[0].exact_read_plan);
  EXPECT_TRUE(steps[5].view.runs[1].rows.empty());
}

TEST(SearchResultView, LadderLevelsOnOneRow) {
  // Three kinds of row go through the ladder together: an object with an identifying member, an
  // object holding nothing but arrays, and a plain string.
  const SearchResultView view{.run_count = 1,
                              .runs = {{.tool_call_id = "c1",
                                        .returned_count = 3,
                                        .visible_rows = 3,
                                        .artifact_ref = "@tool:c1",
                                        .rows = {j(R"({"title": "T", "patent_number": "US1", "abstract": ")" +
                                                   test::repeat("x", 500) + R"(", "priority_date": {"date": "2019"}})"),
                                                 j(R"({"tags": ["a"], "refs": [1]})"), j(R"("plain")")}}},
                              .contract = {"c"}};
  const std::vector<LadderStep> steps = ladder_steps(view);
  ASSERT_EQ(steps.size(), 6u);
  // The first level drops the long abstract and the arrays but keeps the small nested date. The
  // second row held only arrays and becomes an empty object; it is not removed, so the rows keep
  // their number and order.
  EXPECT_EQ(steps[1].rows, R"([{"patent_number":"US1","priority_date":{"date":"2019"},"title":"T"},{},"plain"])");
  // The omitted names are gathered over all the rows and sorted: abstract comes from the first
  // row, refs and tags from the second.
  EXPECT_EQ(steps[1].omitted, (std::vector<std::string>{"abstract", "refs", "tags"}));
  EXPECT_EQ(steps[2].rows, R"([{"patent_number":"US1","title":"T"},{},"plain"])");
  // The list grows from level to level, so names dropped at analysis_rows are still reported once
  // priority_date goes as well.
  EXPECT_EQ(steps[2].omitted, (std::vector<std::string>{"abstract", "priority_date", "refs", "tags"}));
  EXPECT_EQ(steps[3].rows, R"([{"patent_number":"US1"},{},"plain"])");
  // The empty object has no identifying member to put in its place, so it stays next to the bare
  // "US1".
  EXPECT_EQ(steps[4].rows, R"(["US1",{},"plain"])");
  EXPECT_EQ(steps[5].completeness, "artifact_only");
  EXPECT_EQ(steps[5].rows, "[]");
  EXPECT_EQ(steps[5].view.runs[0].visible_rows, 3u);
  EXPECT_EQ(steps[5].view.runs[0].artifact_ref, "@tool:c1");

  // Rows that are not objects, or objects of arrays only, stay as they are.
  SearchResultView arrays{.run_count = 1, .runs = {{.rows = {j(R"({"tags": ["a"]})"), j("[1, 2]")}}}};
  // No JSON text fits into 0 characters, so the call has to end at the last level even though the
  // result is still over the budget.
  arrays.degrade_to_char_budget(0);
  EXPECT_EQ(arrays.completeness, "artifact_only");
}

TEST(SearchResultView, PrimaryMemberOfARow) {
  struct Case {
    const char* row;
    std::optional<std::pair<std::string, Json>> primary;
  };
  // A known identifying name beats its neighbours: patent_number wins over title, and title over
  // score. Names match without regard to case, as Doc_ID and PN show, and come back as spelled in
  // the row. Without such a name a plain value is taken; null, arrays and objects cannot identify
  // a row, so "url": [1] loses to zeta.
  const std::vector<Case> cases = {
      {R"({"title": "T", "patent_number": "US1"})", std::pair<std::string, Json>{"patent_number", "US1"}},
      {R"({"score": 3, "title": "T"})", std::pair<std::string, Json>{"title", "T"}},
      {R"({"Doc_ID": 7, "a": 1})", std::pair<std::string, Json>{"Doc_ID", 7}},
      {R"({"PN": "EP1", "a": 1})", std::pair<std::string, Json>{"PN", "EP1"}},
      {R"({"b": true, "a": null})", std::pair<std::string, Json>{"b", true}},
      {R"({"url": [1], "zeta": "z"})", std::pair<std::string, Json>{"zeta", "z"}},
      {R"({"tags": ["a"]})", std::nullopt},
      {R"("US1")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(primary_id_kv(j(c.row)), c.primary) << c.row;
}

TEST(SearchResultView, GoldenViewBeforeAndAfterDegradation) {
  const auto built = build_working_set_search_result_view(request_records());
  ASSERT_TRUE(built);
  SearchResultView degraded = *built;
  // One character less than the analysis_rows view needs forces the next level, identity_rows. The
  // budget is worked out from the view, so it still fits when the view's size changes.
  degraded.degrade_to_char_budget(ladder_steps(*built)[1].view.serialized_chars() - 1);
  EXPECT_EQ(degraded.completeness, "identity_rows");
  const auto golden = [](const char* name) { return test::source_dir() / "tests/context_packs/working_set/golden" / name; };
  // Both texts are compared whole, so a change in key order or indentation fails too. The new text
  // is printed on a mismatch and can be held against the golden file.
  EXPECT_EQ(view_text(*built), test::read_text(golden("search_result_view.json"))) << view_text(*built);
  EXPECT_EQ(view_text(degraded), test::read_text(golden("search_result_view_identity_rows.json"))) << view_text(degraded);
}

}  // namespace
}  // namespace ostrel::context_packs
