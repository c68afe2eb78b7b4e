/*
 * Checks how raw results of web search, document fetch and document search calls are enriched in
 * place, and how a broker call's result is marked when it published no file handles. Most tests
 * pass the functions from `Services::build()`, which return fixed answers and note their use in
 * the `Services` object; one test uses the functions of `pending_enrichment_services()` unchanged
 * and looks at the files they leave. The enriching functions edit the `Json` handed to them, so
 * the checks read that value or the notes of the doubles. Results that a function does not
 * recognise must come out equal to what went in.
 */
#include "chat/mcp/mcp_result_enrichment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "infra/clock.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ostrel::chat;
using namespace ostrel::chat::enrichment;
using ostrel::infra::Json;
using ostrel::llm::ToolUseRequest;
using ostrel::runtime::ResolvedMcpToolCall;
using ostrel::runtime::SessionState;
using ostrel::runtime::ToolSessionState;

// Doubles of the neighbour services that record what they were asked.
struct Services {
  int bundle_writes = 0;
  int materializations = 0;
  // While this is set, the bundle writer fails with this text; the attempt is still counted in
  // `bundle_writes`.
  std::optional<std::string> bundle_error;
  DocumentMaterializeRequest last_materialize;
  // The total of 2 is lower than the 3 that the fetch normaliser below reports, so a test can see
  // which of the two wins.
  Json materialized = {{"total", 2u}, {"manifest_path", "/s/manifest.json"}};

  // Starts from the pending services and replaces five functions, so a service not named here
  // keeps its pending form. Two of the lambdas capture `this`: the `Services` object must outlive
  // the value returned, and changes to its fields after the call still take effect.
  EnrichmentServices build() {
    auto services = pending_enrichment_services();
    services.normalize_web_search = [](std::string_view, const Json&, const Json& result) -> std::optional<NormalizedWebSearch> {
      // A result without `hits` is not taken for a web search. Otherwise one row and a total of
      // 2^40 come back, whatever `hits` holds; that total is too large for 32 bits on purpose of
      // the check in the writer.
      if (!result.contains("hits")) return std::nullopt;
      return NormalizedWebSearch{std::nullopt, {Json{{"url", "https://a.test"}}}, 1, std::uint64_t{1} << 40};
    };
    services.write_web_search_bundle = [this](const ToolSessionState&, const WebSearchBundleRequest& request)
        -> std::expected<WebSearchBundle, std::string> {
      ++bundle_writes;
      // The normalised total 2^40 is 1099511627776, so the bundle request carries the largest
      // unsigned 32-bit value instead, while `total_available` in the result keeps the full
      // number.
      EXPECT_EQ(request.total, 4294967295u);
      EXPECT_EQ(request.source_label, "web");
      if (bundle_error) return std::unexpected(*bundle_error);
      return WebSearchBundle{{{"rows", "/b/rows.jsonl"}}, Json::array(), {"read rows"}, "/b"};
    };
    services.normalize_document_fetch = [](std::string_view, const Json&, const Json& result)
        -> std::optional<NormalizedDocumentFetch> {
      if (!result.contains("documents")) return std::nullopt;
      // One document with 3, 1 and 0 as its counts, which the fetch test finds again as `total`,
      // `success_count` and `failed_count`.
      return NormalizedDocumentFetch{std::nullopt, {}, {{.key = "US1"}}, 3, 1, 0};
    };
    services.materialize_document_fetch = [this](ToolSessionState&, const DocumentMaterializeRequest& request)
        -> std::expected<Json, std::string> {
      ++materializations;
      last_materialize = request;
      return materialized;
    };
    // Accepts any input and returns a value no test passes in as a raw search result at first, so
    // a rewrite is easy to tell from a result left alone.
    services.standard_document_search = [](std::string_view, const Json&, const Json&) -> std::optional<Json> {
      return Json{{"standard", true}};
    };
    return services;
  }
};

// The blanks around the query are deliberate: the tests expect `cats` in the result. The call id
// `c1` also becomes part of the bundle folder's name.
const ToolUseRequest web_call{"c1", "mcp_search__web", {{"query", " cats "}}};

// A session state with a folder of its own in a temporary home: whatever a service
// writes lands there, never in the test's working folder.
struct TempSession {
  ostrel::test::TempHome home;
  ToolSessionState state;
  // Only the path is set here; the folder itself is not created.
  TempSession() { state.session_dir = home.path() / "session"; }
};

TEST(WebSearchEnrichment, AddsTheStandardMembersAndTheBundle) {
  TempSession temp;
  Services doubles;
  Json result{{"hits", Json::array()}};
  maybe_enrich_web_search_like_mcp_result(temp.state, web_call, result, 12, doubles.build());
  EXPECT_EQ(result["query"], "cats");
  // The count follows the normalised rows, not the raw member: `hits` is empty, yet one row was
  // returned by the normaliser.
  EXPECT_EQ(result["returned_count"], 1u);
  EXPECT_EQ(result["total_available"], std::uint64_t{1} << 40);
  EXPECT_EQ(result["bundle_dir"], "/b");
  EXPECT_EQ(result["read_guide"], Json::array({"read rows"}));
  EXPECT_FALSE(result.contains("warnings"));
}

TEST(WebSearchEnrichment, KeepsAnExistingBundleAndReportsAFailedWrite) {
  TempSession temp;
  Services doubles;
  Json bundled{{"hits", Json::array()}, {"result_files", {{"rows", "/old"}}}};
  maybe_enrich_web_search_like_mcp_result(temp.state, web_call, bundled, 0, doubles.build());
  // A result that already has `result_files` is not bundled a second time and keeps its old paths,
  // but the standard members are still added.
  EXPECT_EQ(doubles.bundle_writes, 0);
  EXPECT_EQ(bundled["result_files"], Json({{"rows", "/old"}}));
  EXPECT_EQ(bundled["returned_count"], 1u);
  EXPECT_FALSE(bundled.contains("warnings"));

  // The same doubles are used on: `build()` runs again below, and the writer reads this field when
  // it is called.
  doubles.bundle_error = "disk full";
  Json failing{{"hits", Json::array()}};
  maybe_enrich_web_search_like_mcp_result(temp.state, web_call, failing, 0, doubles.build());
  EXPECT_EQ(failing["warnings"], Json::array({"web_search_bundle_write_failed: disk full"}));
  // A failed write costs only the bundle. The normalised row is still in `results`, and the
  // warning joins a fixed prefix to the writer's own error.
  EXPECT_EQ(failing["results"].size(), 1u);

  Json unrecognised{{"other", 1}};
  maybe_enrich_web_search_like_mcp_result(temp.state, web_call, unrecognised, 0, doubles.build());
  EXPECT_EQ(unrecognised, Json({{"other", 1}}));
}

// One counter runs through the whole test: the first call must raise it to 1, and the two calls
// that follow must leave it there.
TEST(DocumentFetchEnrichment, MaterializesOnlyUnsavedMcpFetches) {
  Services doubles;
  TempSession temp;
  ToolSessionState& session = temp.state;
  ToolUseRequest mcp_fetch{"c2", "mcp_patents__fetch", {{"include_images", true}}};
  Json result{{"documents", Json::array()}};
  maybe_enrich_patent_paper_fetch_like_mcp_result(session, mcp_fetch, result, doubles.build());
  EXPECT_EQ(result["total"], 3u) << "raised to the normalised count";
  EXPECT_EQ(result["success_count"], 1u);
  EXPECT_EQ(result["failed_count"], 0u);
  // The arguments name neither a key type nor keys. The type falls back to `url`, and the key
  // `US1` is taken from the normalised document.
  EXPECT_EQ(doubles.last_materialize.key_type, "url");
  EXPECT_EQ(doubles.last_materialize.keys, std::vector<std::string>{"US1"});
  EXPECT_TRUE(doubles.last_materialize.include_images);

  // A row with `saved_to` marks the fetch as already stored, and `web_fetch` is not the name of an
  // MCP call, so neither of these two reaches the document store.
  Json saved{{"documents", Json::array()}, {"results", {{{"saved_to", "/s/a.md"}}}}};
  maybe_enrich_patent_paper_fetch_like_mcp_result(session, mcp_fetch, saved, doubles.build());
  Json built_in{{"documents", Json::array()}};
  maybe_enrich_patent_paper_fetch_like_mcp_result(session, {"c3", "web_fetch", Json::object()}, built_in, doubles.build());
  EXPECT_EQ(doubles.materializations, 1);
  EXPECT_TRUE(saved.contains("documents"));

  Json pending{{"documents", Json::array()}};
  maybe_enrich_patent_paper_fetch_like_mcp_result(session, mcp_fetch, pending);
  EXPECT_EQ(pending, Json({{"documents", Json::array()}})) << "no rows the fetch normaliser knows";
}

TEST(DocumentSearchEnrichment, RewritesOnlyResultsWithoutTheStandardShape) {
  Services doubles;
  ToolUseRequest search{"c4", "mcp_papers__search", Json::object()};
  // A title in the row is enough here for the result to count as standard; the `bare` result below
  // has the same `returned_count` but only an `x` in its row, and is replaced as a whole.
  Json titled{{"results", {{{"title", "A"}}}}, {"returned_count", 1u}};
  auto kept = titled;
  maybe_enrich_patent_paper_search_like_mcp_result(search, kept, doubles.build());
  EXPECT_EQ(kept, titled);

  Json bare{{"results", {{{"x", 1}}}}, {"returned_count", 1u}};
  maybe_enrich_patent_paper_search_like_mcp_result(search, bare, doubles.build());
  EXPECT_EQ(bare, Json({{"standard", true}}));

  Json built_in = bare;
  maybe_enrich_patent_paper_search_like_mcp_result({"c5", "search", Json::object()}, built_in, doubles.build());
  EXPECT_EQ(built_in, bare);
}

// An enrichment has to test that a service is there before calling it. The same holds for one that
// lacks a single service, as the second half shows.
TEST(EnrichmentWithMissingServices, LeavesEveryResultAsItWas) {
  const EnrichmentServices none{};
  TempSession temp;
  ToolSessionState& session = temp.state;
  const ToolUseRequest mcp_call{"c2", "mcp_docs__fetch", {{"query", "x"}}};
  // Each shape goes through the three enrichments in turn on one value, so a change made by any of
  // them shows in the comparison at the end.
  for (const Json& original : {Json{{"hits", Json::array()}}, Json{{"documents", Json::array({Json{{"key", "US1"}}})}},
                               Json{{"results", Json::array()}}}) {
    Json result = original;
    maybe_enrich_web_search_like_mcp_result(temp.state, web_call, result, 1, none);
    maybe_enrich_patent_paper_fetch_like_mcp_result(session, mcp_call, result, none);
    maybe_enrich_patent_paper_search_like_mcp_result(mcp_call, result, none);
    EXPECT_EQ(result, original);
  }

  Services doubles;
  auto without_bundles = doubles.build();
  // With only the bundle writer taken away, the search is still normalised and gains `query`; just
  // the file members stay out.
  without_bundles.write_web_search_bundle = nullptr;
  Json result{{"hits", Json::array()}};
  maybe_enrich_web_search_like_mcp_result(temp.state, web_call, result, 1, without_bundles);
  EXPECT_EQ(result["query"], "cats");
  EXPECT_FALSE(result.contains("result_files"));
}

TEST(WebSearchEnrichment, TheShippedServicesWriteTheBundleIntoTheSessionOrWarn) {
  ostrel::test::TempHome home;
  // The clock is held still so that the folder name can be written out in full: the final 123
  // milliseconds reappear as `.123Z`. It stays replaced until the last line of the test puts it
  // back.
  ostrel::infra::set_clock_for_tests(
      [] { return ostrel::infra::SystemTime{std::chrono::milliseconds(1767323045123)}; });
  ToolSessionState session;
  session.session_dir = home.path() / "session";
  Json rows{{"results", Json::array({Json{{"title", "Cats"}, {"url", "https://cats.test/a"}, {"snippet", "About cats"}}})}};
  // The same row is given twice, as JSON inside a text block and as structured content, and must
  // be counted once.
  const Json raw{{"content", Json::array({Json{{"type", "text"}, {"text", rows.dump()}}})}, {"structuredContent", rows}};

  Json result = raw;
  maybe_enrich_web_search_like_mcp_result(session, web_call, result, 5, pending_enrichment_services());
  EXPECT_EQ(result["query"], "cats");
  EXPECT_EQ(result["returned_count"], 1);
  EXPECT_FALSE(result.contains("warnings")) << result.dump();
  // The name joins the time stamp and the call id, which keeps two calls at the same instant
  // apart: `_c1` here, `_c2` further down.
  const auto folder = session.session_dir / "downloads/web/search/20260102T030405.123Z_c1";
  EXPECT_EQ(result["bundle_dir"], folder.string());
  EXPECT_EQ(result["result_files"]["results_ndjson"], (folder / "results.ndjson").string());
  EXPECT_EQ(result["quick_access"]["recommended_order"], Json::array({"search_trace_json", "results_ndjson"}));
  EXPECT_EQ(result["read_guide"].size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(folder / "search_trace.json"));

  // A trace that cannot be written: the rows stay on disk, the result says why and goes on.
  const ToolUseRequest second{"c2", web_call.name, web_call.input};
  // A directory placed at the trace file's own path makes opening it for writing fail, which needs
  // no change of permissions.
  std::filesystem::create_directories(session.session_dir / "downloads/web/search/20260102T030405.123Z_c2/search_trace.json");
  Json failed = raw;
  maybe_enrich_web_search_like_mcp_result(session, second, failed, 5, pending_enrichment_services());
  EXPECT_EQ(failed["warnings"], Json::array({"web_search_bundle_write_failed: Is a directory"}));
  EXPECT_EQ(failed["returned_count"], 1);
  EXPECT_FALSE(failed.contains("result_files"));

  // A state without a folder writes nothing into the working folder: the result says why.
  const bool had_downloads = std::filesystem::exists("downloads");
  Json homeless = raw;
  maybe_enrich_web_search_like_mcp_result(ToolSessionState{}, web_call, homeless, 5, pending_enrichment_services());
  EXPECT_EQ(homeless["warnings"], Json::array({"web_search_bundle_write_failed: The session has no folder for downloads"}));
  // Compared with the state before the call rather than with false, since the working folder may
  // already hold a `downloads` of its own.
  EXPECT_EQ(std::filesystem::exists("downloads"), had_downloads);
  // The checks above are EXPECTs, which do not return early, so the clock is put back even after
  // one of them fails.
  ostrel::infra::set_clock_for_tests(nullptr);
}

// Three conditions are tried by leaving out one at a time: nothing published, a broker's profile,
// and a resolved call at all. Only when they hold together is the result annotated.
TEST(BrokerFollowupHandles, AnnotatesABrokerCallThatPublishedNothing) {
  ResolvedMcpToolCall broker{.server_name = "hub",
                             .original_name = "run",
                             .planning_profile = {.execute_aliases = {"hub__run"}, .is_broker = true},
                             .role = "execute"};
  ResolvedMcpToolCall plain{.server_name = "tool", .original_name = "run", .role = "execute"};
  Json published{{"ok", true}};
  annotate_broker_like_followup_handles(broker, published, 1);
  Json other_server{{"ok", true}};
  annotate_broker_like_followup_handles(plain, other_server, 0);
  Json none{{"ok", true}};
  annotate_broker_like_followup_handles(std::nullopt, none, 0);
  for (const auto& result : {published, other_server, none}) EXPECT_EQ(result, Json({{"ok", true}}));

  // The handle already in the result does not survive: with a count of 0, `path_handles` is
  // emptied so that it agrees with the guide telling the model not to call `files`.
  Json bare{{"ok", true}, {"path_handles", {"@tool:x"}}};
  annotate_broker_like_followup_handles(broker, bare, 0);
  EXPECT_EQ(bare["path_handles"], Json::array());
  EXPECT_EQ(bare["files_followup_allowed"], false);
  EXPECT_EQ(bare["read_guide"], Json::array({"No file handles were published for this tool result. Do not call "
                                             "files unless path_handles contains a handle."}));
}

}  // namespace
