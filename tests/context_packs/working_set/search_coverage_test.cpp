// The coverage and readiness snapshots of a request's searches: row
// identities, the counts and sums, the basis and visibility labels, each
// run's sample, the rates, reasons, level and boundary, with a golden pair
// of snapshots of one two-run request.
#include "context_packs/working_set/search_coverage.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "context_packs/working_set/search_information_gain.hpp"
#include "context_packs/working_set/working_set_pack.hpp"
#include "infra/records/record.hpp"
#include "support/json_literal.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;
using test::j;

// Numbers run from `first` up to `first + count - 1`, so rows within a call are distinct and
// overlapping ranges make duplicates: `patent_rows(0, 10)` ends at EP3000009A1, and
// `patent_rows(5, 5)` repeats its last five.
Json patent_rows(int first, int count) {
  Json rows = Json::array();
  for (int i = first; i < first + count; ++i) rows.push_back({{"patent_number", "EP" + std::to_string(3000000 + i) + "A1"}});
  return rows;
}

// A patent search whose rows are its prompt view, with `extra` members merged in.
Json search(Json rows, Json extra = Json::object()) {
  Json record = {{"tool_call_id", "c1"}, {"tool_name", "patent_search"}, {"prompt_view", {{"rows", std::move(rows)}}}};
  // A member of the same name is replaced whole, not merged deeper. An extra `tool_call_id` takes
  // the place of "c1", and an extra `prompt_view` would discard the rows.
  record.update(extra);
  return record;
}

// The members of `expected` that `actual` lacks or holds otherwise, one per
// line; arrays are compared element by element.
std::string mismatches(const Json& actual, const Json& expected, const std::string& path = "") {
  std::string out;
  // Arrays of equal length go element by element, so the objects in them may also be given in
  // part. Arrays of different length fall through to the exact comparison below, which prints both
  // in full.
  if (expected.is_array() && actual.is_array() && expected.size() == actual.size()) {
    for (std::size_t i = 0; i < expected.size(); ++i) out += mismatches(actual[i], expected[i], path + "/" + std::to_string(i));
    return out;
  }
  // Leaves must be equal. The path names the place, for instance `/runs/1/basis/sample_scope`,
  // which is what makes a failure in a long case table readable.
  if (!expected.is_object()) return actual == expected ? "" : path + ": " + actual.dump() + " != " + expected.dump() + "\n";
  for (auto member = expected.begin(); member != expected.end(); ++member) {
    const std::string at = path + "/" + member.key();
    // An expected null accepts an absent member as well as a null one. This has to come before the
    // missing-member check, which would otherwise report the absent one.
    if (member.value().is_null() && (!actual.contains(member.key()) || actual[member.key()].is_null())) continue;
    if (!actual.is_object() || !actual.contains(member.key())) out += at + ": missing\n";
    else out += mismatches(actual[member.key()], member.value(), at);
  }
  return out;
}

// Both are held as JSON, not as their own types, so that a case can state just the members it is
// about and leave the rest to `mismatches`.
struct Snapshots {
  Json coverage;
  Json readiness;
};

// Both snapshots as the step builds them: the coverage one with the view of the records.
std::optional<Snapshots> snapshots_of(const std::vector<Json>& records) {
  const auto view = build_working_set_search_result_view(records);
  const auto coverage = build_working_set_search_coverage_snapshot_with_view_pack(records, view);
  // Readiness is built from the records alone, without the view that coverage gets. The two can
  // therefore count visible rows differently: with ten prompt-view rows beside two payload rows,
  // coverage says 10 and readiness 12.
  const auto readiness = build_working_set_search_information_gain_snapshot(records);
  // The snapshots come together or not at all. A split is reported here and then returned as
  // nullopt, which the callers see as no snapshots.
  EXPECT_EQ(coverage.has_value(), readiness.has_value());
  if (!coverage || !readiness) return std::nullopt;
  return Snapshots{Json(infra::write_json(*coverage)), Json(infra::write_json(*readiness))};
}

// A row's identity is what makes two rows duplicates, so spelling must not split it. Patent
// members are tried first, then paper members, then URLs, and the prefix keeps the kinds apart.
TEST(SearchCoverage, StableIdentityOfARow) {
  struct Case {
    const char* row;
    std::optional<std::string> identity;
  };
  // Patent text loses spaces, hyphens and underscores and is upper-cased: " US 1234 567 B2 "
  // becomes US1234567B2. Paper and URL texts are lower-cased, URL paths included. A blank member
  // passes the turn to the next one, a numeric `patent_number` is ignored, and `paper_id` wins
  // over `doi`. A title gives no identity, nor does a row that is bare text.
  const std::vector<Case> cases = {
      {R"({"patent_number": " US 1234 567 B2 "})", "patent:US1234567B2"},
      {R"({"publication_number": "ep-3000000_a1\t"})", "patent:EP3000000A1"},
      {R"({"patent_number": "  ", "patent_id": "cn1a"})", "patent:CN1A"},
      {R"({"patent_number": 1234567, "doi": "10.1/X"})", "paper:10.1/x"},
      // Nothing left of the first patent text: no patent identity, the later patent members untried.
      {R"({"patent_number": "- _", "publication_number": "EP1", "doi": "10.1000/ABC"})", "paper:10.1000/abc"},
      {R"({"paper_id": "W42", "doi": "10.1/y"})", "paper:w42"},
      {R"({"title": "t", "url": "HTTPS://Example.org/A", "canonical_url": " "})", "url:https://example.org/a"},
      {R"({"source_url": "https://b"})", "url:https://b"},
      {R"({"title": "Only a title"})", std::nullopt},
      {R"("EP3000000A1")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(row_stable_identity(j(c.row)), c.identity) << c.row;
  // The hyphen stays in "x-1": separators are removed for patents, not for the URL kind.
  EXPECT_EQ(stable_identity(j(R"({"a": "X-1"})"), {"a"}, IdentityKind::url), "url:x-1");
}

TEST(SearchCoverage, NoSearchGivesNeitherSnapshot) {
  // This record has prompt-view rows but comes from a tool that isn't a search. It gives no
  // snapshot at all, unlike a search that returned nothing, which gives one with a returned sum of
  // 0.
  const std::vector<Json> records = {j(R"({"tool_name": "files", "prompt_view": {"rows": [{"path": "a"}]}})")};
  EXPECT_FALSE(build_working_set_search_coverage_facts_with_view_pack(records, std::nullopt));
  EXPECT_FALSE(snapshots_of(records));
  EXPECT_FALSE(snapshots_of({}));
  EXPECT_FALSE(build_working_set_search_evidence(records, std::nullopt));
}

// Rows that were returned but can't be read count as unidentified. With 50 returned and 10 shown,
// 40 are unread and 40 unidentified, and the basis is partial. A results file makes all 50
// recoverable, yet readiness drops from "caution" to "limited", since the answer should first read
// the artifact.
TEST(SearchCoverage, SnapshotsOfRequests) {
  // One of the ways a record can point at its full results; the tests below use `artifact_ref` and
  // `exact_read_plan`. The case that needs it takes just the `result_files` member.
  const Json artifact = j(R"({"result_files": {"results_ndjson": "tool_results/c1/results.ndjson"}})");
  struct Case {
    const char* what;
    std::vector<Json> records;
    // Compared through `mismatches`, so members not listed here are left unchecked.
    Json coverage;   // the members expected
    Json readiness;  // the same; null for a member that is null or absent
  };
  // Overlap is duplicates over identified results: 5 of 15 gives 0.333. Marginal novelty looks at
  // the last run: its five rows were all seen before, so it is 0.0 although ten of the fifteen are
  // unique. Completeness is identified over returned, 1 of 2 giving 0.5. A rate with nothing to
  // divide by is null, not 0: the counts-only case has null novelty and overlap but completeness
  // 0.0, from 0 of 20, and the empty search has all three null.
  const std::vector<Case> cases = {
      {"the same patent with and without spaces",
       {search(j(R"([{"patent_number": "US 1234567 B2"}])")),
        search(j(R"([{"publication_number": "US1234567B2"}])"))},
       j(R"({"run_count": 2, "identified_results": 2, "unique_results": 1, "duplicate_results": 1})"),
       j(R"({"marginal_novelty_rate": 0.0, "overlap_rate": 0.5, "coverage_flags": ["overlap_detected"]})")},
      {"a DOI row and a title-only row",
       {search(j(R"([{"doi": "10.1/AB"}, {"title": "untitled work"}])"))},
       j(R"({"returned_sum": 2, "identified_results": 1, "unidentified_results": 1, "unique_results": 1})"),
       j(R"({"identity_basis_completeness": 0.5, "readiness_reasons": ["partial_identity_basis"],
             "evidence_readiness": "caution", "answer_boundary": "qualify_identity_and_coverage_limits",
             "coverage_flags": ["single_search_angle", "partial_identity_basis"]})")},
      {"50 returned, 10 shown, no results file",
       {search(patent_rows(0, 10), j(R"({"returned_count": 50})"))},
       j(R"({"unidentified_results": 40, "runs": [{"basis": {"sample_scope": "partial_returned_rows_sample",
               "returned_count": 50, "context_rows": 10}}],
             "basis": {"identity_basis_scope": "partial_returned_rows", "unread_returned_rows": 40,
                       "prompt_visible_rows": 10, "artifact_recoverable_rows": 0,
                       "visibility_scope": "partial_prompt_no_artifact"}})"),
       j(R"({"readiness_reasons": ["partial_identity_basis"], "evidence_readiness": "caution"})")},
      {"50 returned, 10 shown, a results file",
       {search(patent_rows(0, 10), Json{{"returned_count", 50}, {"result_files", artifact["result_files"]}})},
       j(R"({"basis": {"identity_basis_scope": "partial_returned_rows", "returned_rows_artifact_available": true,
                       "returned_artifact_rows_sum": 50, "artifact_recoverable_rows": 50,
                       "visibility_scope": "partial_prompt_full_artifact"}})"),
       j(R"({"readiness_reasons": ["partial_identity_basis", "artifact_rows_not_in_prompt"],
             "evidence_readiness": "limited",
             "answer_boundary": "read_result_artifact_before_quantitative_synthesis"})")},
      {"a run with a count and no rows beside one with rows",
       {search(patent_rows(0, 3)), j(R"({"tool_name": "patent_search", "returned_count": 20})")},
       j(R"({"returned_sum": 23, "basis": {"identity_basis_scope": "mixed", "unread_returned_rows": 20},
             "runs": [{"run_index": 1}, {"run_index": 2, "basis": {"sample_scope": "partial_returned_rows_sample"}}]})"),
       j(R"({"basis": {"identity_basis_scope": "mixed", "visibility_scope": "partial_prompt_no_artifact"},
             "evidence_readiness": "caution"})")},
      {"counts only",
       {j(R"({"tool_name": "patent_search", "returned_count": 20})")},
       j(R"({"basis": {"identity_basis_scope": "counts_only", "visibility_scope": "counts_only"}})"),
       j(R"({"marginal_novelty_rate": null, "overlap_rate": null, "identity_basis_completeness": 0.0,
             "readiness_reasons": ["partial_identity_basis", "counts_only_basis"], "evidence_readiness": "limited",
             "answer_boundary": "qualify_identity_and_coverage_limits"})")},
      {"one clean run",
       {search(patent_rows(0, 10))},
       j(R"({"identified_results": 10, "unique_results": 10,
             "basis": {"identity_basis_scope": "prompt_view_returned_rows",
                       "visibility_scope": "full_prompt_no_artifact"},
             "runs": [{"basis": {"sample_scope": "returned_rows_sample"}}]})"),
       j(R"({"evidence_readiness": "ready", "answer_boundary": "ready_for_evidence_handling",
             "readiness_reasons": null, "coverage_flags": ["single_search_angle"], "marginal_novelty_rate": 1.0,
             "overlap_rate": 0.0, "identity_basis_completeness": 1.0})")},
      {"a second run of identities already seen",
       {search(patent_rows(0, 10)), search(patent_rows(5, 5))},
       j(R"({"unique_results": 10, "duplicate_results": 5, "identified_results": 15})"),
       j(R"({"marginal_novelty_rate": 0.0, "overlap_rate": 0.3333333333333333, "coverage_flags": ["overlap_detected"],
             "evidence_readiness": "ready"})")},
      {"an offset of 20",
       {search(patent_rows(0, 10), j(R"({"tool_input": {"offset": 20, "limit": 10, "sort": " date "}})"))},
       j(R"({"runs": [{"basis": {"sample_scope": "returned_page_sample", "offset": 20, "limit": 10, "sort": "date"}}]})"),
       j(R"({"readiness_reasons": ["returned_page_sample"], "evidence_readiness": "caution",
             "answer_boundary": "qualify_or_compute_before_strong_synthesis"})")},
      {"prompt-view rows beside payload rows",
       {search(patent_rows(0, 10)),
        j(R"({"tool_name": "web_search", "raw_payload": {"results": [{"url": "https://a"}, {"url": "https://b"}]}})")},
       j(R"({"basis": {"context_rows_sum": 12, "prompt_visible_rows": 10,
                       "visibility_scope": "partial_prompt_no_artifact"}})"),
       j(R"({"basis": {"context_rows_sum": 12, "prompt_visible_rows": 12,
                       "visibility_scope": "full_prompt_no_artifact"}})")},
      {"a search that returned nothing",
       {j(R"({"tool_name": "web_search", "query": "nothing at all", "returned_count": 0})")},
       j(R"({"returned_sum": 0, "runs": [{"basis": {"sample_scope": "no_returned_rows"}}],
             "basis": {"identity_basis_scope": "returned_rows", "visibility_scope": "no_returned_rows"}})"),
       j(R"({"marginal_novelty_rate": null, "overlap_rate": null, "identity_basis_completeness": null,
             "evidence_readiness": "limited", "answer_boundary": "qualify_identity_and_coverage_limits"})")},
      {"a count that is not unsigned falls back to the rows",
       {search(patent_rows(0, 4), j(R"({"returned_count": "40"})"))},
       j(R"({"returned_sum": 4, "basis": {"unread_returned_rows": 0}})"), j(R"({"evidence_readiness": "ready"})")},
  };
  // Flags and reasons are separate. "single_search_angle" and "overlap_detected" appear beside
  // "ready", whereas an entry in `readiness_reasons` lowers the level, as the offset of 20 does to
  // a run whose ten rows are all identified. The count given as the text "40" is replaced by the 4
  // rows present, so nothing is unread and the level stays "ready".
  for (const Case& c : cases) {
    const auto snapshots = snapshots_of(c.records);
    // Fatal, because the lines below dereference the snapshots.
    ASSERT_TRUE(snapshots) << c.what;
    // An empty string means no mismatch. The full snapshot is printed on failure, as the mismatch
    // text shows just the members that differ.
    EXPECT_EQ(mismatches(snapshots->coverage, c.coverage), "") << c.what << "\n" << snapshots->coverage.dump(2);
    EXPECT_EQ(mismatches(snapshots->readiness, c.readiness), "") << c.what << "\n" << snapshots->readiness.dump(2);
  }
}

TEST(SearchCoverage, RunFactsAndSaturatingSums) {
  // The `files` record stands between the searches to show that it neither becomes a run nor
  // shifts their order. The two row ranges share one number, EP3000002A1.
  const std::vector<Json> records = {search(patent_rows(0, 3), j(R"({"returned_count": 5})")),
                                     j(R"({"tool_name": "files", "rows": [{"patent_number": "EP1"}]})"),
                                     search(patent_rows(2, 2))};
  const auto facts = build_working_set_search_coverage_facts_with_view_pack(records, std::nullopt);
  ASSERT_TRUE(facts);
  ASSERT_EQ(facts->runs.size(), 2u) << "only searches are runs";
  // Five returned and three readable leave two unread, and those two are also the unidentified
  // ones. Without a view, `prompt_view` is still true, as it is read from the record itself.
  EXPECT_EQ(facts->runs[0], (SearchRunFacts{.returned = 5, .rows = 3, .identified = 3, .unique = 3, .duplicates = 0,
                                            .unidentified = 2, .unread = 2, .artifact = false, .partial = true,
                                            .prompt_view = true}));
  // The shared number is charged to the later run: of its two rows one is new and one a duplicate.
  // Reordering the records would move the duplicate.
  EXPECT_EQ(facts->runs[1], (SearchRunFacts{.returned = 2, .rows = 2, .identified = 2, .unique = 1, .duplicates = 1,
                                            .unidentified = 0, .unread = 0, .artifact = false, .partial = false,
                                            .prompt_view = true}));

  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // The largest count in each of two runs makes any plain sum wrap: the returned sum would come
  // out as `max - 1`. The single row per run is the same patent, identified twice.
  Json huge = search(patent_rows(0, 1), Json{{"returned_count", max}, {"exact_read_plan", {{"artifact_ref", "@tool:c1"}}}});
  const auto saturated = build_working_set_search_coverage_facts_with_view_pack({huge, huge}, std::nullopt);
  ASSERT_TRUE(saturated);
  EXPECT_EQ(saturated->totals.returned_sum, max);
  // Taken from the totals, as the saturated returned sum less the 2 identified rows. Adding up the
  // runs, each with `max - 1` unidentified, would saturate at `max` instead.
  EXPECT_EQ(saturated->totals.unidentified_results, max - 2);
  EXPECT_EQ(saturated->basis.unread_returned_rows, max);
  EXPECT_EQ(saturated->basis.returned_artifact_rows_sum, max);
  // The artifact rows saturate at the same value as the returned sum, so the artifact still counts
  // as complete while two visible rows do not.
  EXPECT_EQ(saturated->basis.visibility_scope, "partial_prompt_full_artifact");
}

TEST(SearchCoverage, RunSnapshotsCarryTheFieldProfile) {
  // The two runs differ in jurisdiction, US against CN, and that difference is what gives them a
  // partition. One filter is plain text and the other a list; both forms are read.
  Json first = search(j(R"([{"patent_number": "US1B2", "country": "US"}, {"patent_number": "US2B2", "country": "US"}])"),
                      j(R"({"artifact_ref": " @tool:c1 ", "tool_input": {"filters": {"jurisdiction": "US"}}})"));
  Json second = search(j(R"([{"patent_number": "CN1A", "country": "CN"}])"),
                       j(R"({"tool_call_id": "  ", "tool_input": {"filters": {"jurisdiction": ["CN"]}}})"));
  const auto coverage = build_working_set_search_coverage_snapshot_with_view_pack({first, second}, std::nullopt);
  ASSERT_TRUE(coverage);
  ASSERT_EQ(coverage->runs.size(), 2u);
  const SearchCoverageRunSnapshot& run = coverage->runs[0];
  EXPECT_EQ(run.tool_call_id, "c1");
  EXPECT_EQ(run.artifact_ref, "@tool:c1");
  // The key carries its "filters." prefix, and a single text value is held as a list of one.
  EXPECT_EQ(run.partition, (std::map<std::string, std::vector<std::string>>{{"filters.jurisdiction", {"US"}}}));
  ASSERT_TRUE(run.dimensions);
  // The rows say `country`, but the dimension is named `jurisdiction`. The summary reads: two rows
  // have a value, none lacks one, and US occurs twice.
  EXPECT_EQ(run.dimensions->at("jurisdiction"), (SearchDimensionSummary{2, 0, {{"US", 2}}}));
  // A blank call id becomes absent and is not kept as spaces; the padded artifact reference of the
  // first run is trimmed in the same way.
  EXPECT_EQ(coverage->runs[1].tool_call_id, std::nullopt);

  // A single run has no partition; rows without a dimension leave it out of the written run.
  const auto single = build_working_set_search_coverage_snapshot_with_view_pack({search(patent_rows(0, 5))}, std::nullopt);
  ASSERT_TRUE(single);
  const Json written = Json(infra::write_json(single->runs[0]));
  EXPECT_FALSE(written.contains("partition"));
  EXPECT_FALSE(written.contains("dimensions"));
}

TEST(SearchCoverage, FilterMismatchMakesReadinessCautious) {
  Json rows = Json::array();
  // Five identified rows, all CN, against a filter for US. Nothing is unread or unidentified, so
  // the mismatch is the sole reason and the exact list below can be checked.
  for (int i = 0; i < 5; ++i) rows.push_back({{"patent_number", "CN" + std::to_string(i) + "A"}, {"country", "CN"}});
  const auto readiness = build_working_set_search_information_gain_snapshot(
      {search(rows, j(R"({"filters": {"jurisdiction": "US"}})"))});
  ASSERT_TRUE(readiness);
  EXPECT_EQ(readiness->readiness_reasons, (std::vector<std::string>{"filter_result_alignment_warning"}));
  EXPECT_EQ(readiness->evidence_readiness, "caution");
  EXPECT_EQ(readiness->answer_boundary, "qualify_or_compute_before_strong_synthesis");
}

// The contract sentences are part of the output. Besides the count, one end of each list is pinned
// by position and wording, so inserting or moving a line can fail here.
TEST(SearchCoverage, ContractsHoldEightLines) {
  const auto snapshots = snapshots_of({search(patent_rows(0, 1))});
  ASSERT_TRUE(snapshots);
  EXPECT_EQ(snapshots->coverage["statistics_contract"].size(), 8u);
  EXPECT_EQ(snapshots->readiness["statistics_contract"].size(), 8u);
  EXPECT_EQ(snapshots->coverage["statistics_contract"][0],
            "returned_count is per search run and must not be treated as a deduped pool");
  EXPECT_EQ(snapshots->readiness["statistics_contract"][7],
            "search information-gain signals do not measure query-result semantic relevance or intent fit");
}

TEST(SearchCoverage, GoldenSnapshotsOfATwoRunRequest) {
  // The first run returns 30 and shows three rows, two with an identity. The second returns two:
  // one is the first run's patent written without spaces, the other is new. That makes 32
  // returned, 4 identified, 3 unique, 1 duplicate and 28 unidentified. The runs also differ in
  // jurisdiction, and the second keeps its rows in the payload.
  const std::vector<Json> records = {
      search(j(R"([{"patent_number": "US 1234567 B2", "country": "US", "status": "granted"},
                   {"doi": "10.1000/XYZ", "country": "US", "status": "granted"},
                   {"title": "A title only", "country": "US"}])"),
             j(R"({"returned_count": 30, "matched_total": 120, "artifact_ref": "@tool:c1",
                   "exact_read_plan": {"artifact_ref": "@tool:c1", "json_pointer": "/results"},
                   "tool_input": {"query": "solid electrolyte", "limit": 30, "filters": {"jurisdiction": "US"}}})")),
      j(R"({"tool_call_id": "c2", "tool_name": "mcp_patents__semantic_search", "returned_count": 2,
            "tool_input": {"query": "solid electrolyte", "filters": {"jurisdiction": "CN"}},
            "raw_payload": {"results": [{"publication_number": "US1234567B2", "country": "CN"},
                                        {"patent_number": "CN 100 A", "country": "CN"}]}})")};
  // One view is built from the same records and handed to the evidence builder, as `snapshots_of`
  // does for coverage.
  const auto view = build_working_set_search_result_view(records);
  const auto evidence = build_working_set_search_evidence(records, view);
  ASSERT_TRUE(evidence);
  const Json sent = working_set_payload_json({.search = evidence})["search"];
  // The comparison is of text, so the two-space indent and the final newline belong to the golden
  // file. On failure the new text is printed whole.
  const std::string text = sent.dump(2) + "\n";
  EXPECT_EQ(text, test::read_text(test::source_dir() / "tests/context_packs/working_set/golden/search_snapshots.json"))
      << text;
}

}  // namespace
}  // namespace ostrel::context_packs
