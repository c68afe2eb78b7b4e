// Post-processing of MCP results by semantic kind, with doubles of the
// normalisers, the bundle writer and the document store.
#include <gtest/gtest.h>

#include "chat/mcp/mcp_result_postprocess.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// The name and the schema are what the tests vary. The default schema is an empty object, which
// serves the calls that are not document tools.
runtime::ResolvedMcpToolCall resolved(std::string original_name, Json schema = Json::object()) {
  runtime::ResolvedMcpToolCall call;
  call.server_name = "docs";
  call.original_name = std::move(original_name);
  call.role = "discovery";
  call.input_schema = std::move(schema);
  call.transport = runtime::McpStreamableHttpTransport{.url = "http://127.0.0.1:9/mcp"};
  return call;
}

// A row without a title still counts: the search test passes one of each sort and gets two results
// back.
Json patent_row(bool with_title) {
  Json row{{"source", "patent"}, {"ipc", "G06F"}};
  if (with_title) row["title"] = "A widget";
  return row;
}

// GoogleTest builds a new fixture for each test, so the recorded calls and the failure flags start
// out fresh.
class Postprocess : public ::testing::Test {
 protected:
  Postprocess() {
    services.standard_document_search = [this](std::string_view, const Json&, const Json& result)
        -> std::optional<Json> {
      // Returning nothing is how the double says that it cannot read a result; the `rows` case in
      // the first test takes this path.
      if (!result.contains("hits")) return std::nullopt;
      return Json{{"query", "q"}, {"matched_total", result["hits"].size()}, {"returned_count", result["hits"].size()},
                  {"results", result["hits"]}};
    };
    services.write_document_search_bundle = [this](const runtime::ToolSessionState&, std::string_view call_id,
                                                   const Json& raw, const mcp::DocumentSearchExecution& execution)
        -> std::expected<mcp::DocumentSearchBundleFiles, std::string> {
      // Recorded before the failure is decided, so a test can read what was asked even when the
      // write fails. The arguments are copied because the references end with the call.
      bundle_calls.push_back({std::string(call_id), raw, execution});
      if (bundle_fails) return std::unexpected("disk full");
      return mcp::DocumentSearchBundleFiles{Json::array({"@session/search/results.json"}),
                                              Json{{"results", "@session/search/results.json"}},
                                              {"Read results.json first."},
                                              "search/b1"};
    };
    services.normalize_document_fetch = [](std::string_view, const Json&, const Json& result)
        -> std::optional<enrichment::NormalizedDocumentFetch> {
      // An empty `documents` array is still a recognised fetch. The fetch tests rely on this,
      // since they pass no documents and look only at the request made from the arguments.
      if (!result.contains("documents")) return std::nullopt;
      enrichment::NormalizedDocumentFetch fetched;
      for (const auto& document : result["documents"])
        fetched.documents.push_back({.key = document.value("key", ""), .value = document});
      return fetched;
    };
    services.materialize_document_fetch = [this](runtime::ToolSessionState&, const enrichment::DocumentMaterializeRequest& request)
        -> std::expected<Json, std::string> {
      // As with the bundle writer, the request is kept before the store may fail, and its keys are
      // echoed in the answer.
      fetches.push_back(request);
      if (store_fails) return std::unexpected("DOCUMENT_STORE_FAILED: no space");
      return Json{{"manifest_path", "@session/docs/manifest.json"}, {"keys", request.keys}};
    };
  }

  // Raw and prepared arguments are the same value here, so these tests do not tell which of the
  // two a given member is read from. The session is shared by calls within one test.
  std::expected<Json, std::string> run(const std::string& alias, const runtime::ResolvedMcpToolCall& call,
                                       const Json& arguments, Json result) {
    return postprocess_mcp_result_by_semantic_kind(session,
                                                   {.call = call,
                                                    .tool_call_id = "c1",
                                                    .tool_name = alias,
                                                    .raw_arguments = arguments,
                                                    .prepared_arguments = arguments,
                                                    .schema_fingerprint = "00ff00ff00ff00ff"},
                                                   std::move(result), services);
  }
  std::expected<Json, std::string> search(const Json& arguments, Json result) {
    return run("docs__patent_search", resolved("patent_search", search_schema), arguments, std::move(result));
  }
  // Documents are optional because the keys sent to the store come from the arguments, not from
  // the fetched rows.
  std::expected<Json, std::string> fetch(const Json& arguments, std::vector<Json> documents = {}) {
    return run("docs__patent_fetch", resolved("patent_fetch", fetch_schema), arguments,
               Json{{"documents", documents}});
  }

  struct BundleCall {
    std::string call_id;
    Json raw;
    mcp::DocumentSearchExecution execution;
  };
  runtime::SessionState session;
  enrichment::EnrichmentServices services;
  // A document search by its schema: a query with a result limit.
  Json search_schema{{"type", "object"},
                     {"properties", {{"query", {{"type", "string"}}}, {"topk", {{"type", "integer"}, {"maximum", 50}}}}}};
  // A document fetch: keys of a key type.
  Json fetch_schema{{"type", "object"}, {"properties", {{"keys", {{"type", "array"}}}, {"key_type", {{"type", "string"}}}}}};
  std::vector<BundleCall> bundle_calls;
  std::vector<enrichment::DocumentMaterializeRequest> fetches;
  // The doubles read both flags when they are called, so a test may switch one on between two
  // calls.
  bool bundle_fails = false;
  bool store_fails = false;
};

TEST_F(Postprocess, ResultsOfOtherKindsOrCarryingAnErrorPassThroughStampedWithTheFingerprint) {
  const Json hits{{"hits", Json::array({patent_row(true)})}};
  struct Case {
    std::string what;
    std::string alias;
    Json result;
  };
  // The mere presence of `error` keeps a search from being standardised, even when it is null or
  // false and good hits stand beside it. Blank text is different: the next test passes an `error`
  // of one space and gets the standard value.
  const std::vector<Case> cases = {
      {"web search", "web__web_search", hits},
      {"no kind", "hub__translate", hits},
      {"error null", "docs__patent_search", Json{{"hits", hits["hits"]}, {"error", nullptr}}},
      {"error false", "docs__patent_search", Json{{"hits", hits["hits"]}, {"error", false}}},
      {"error text", "docs__patent_search", Json{{"hits", hits["hits"]}, {"error", "quota"}}},
      {"isError", "docs__patent_search", Json{{"hits", hits["hits"]}, {"isError", true}}},
      {"unreadable search", "docs__patent_search", Json{{"rows", 1}}},
  };
  for (const auto& c : cases) {
    const bool document_search = c.alias.starts_with("docs__");
    // The tool's own name is the alias after the first double underscore: in `docs__patent_search`
    // that is found at 4, and the text from 6 on is `patent_search`.
    auto answer = run(c.alias, resolved(c.alias.substr(c.alias.find("__") + 2), document_search ? search_schema : Json::object()),
                      Json::object(), c.result);
    ASSERT_TRUE(answer) << c.what;
    Json expected = c.result;
    // The fingerprint is the only difference allowed between what goes in and what comes out.
    expected["schema_fingerprint"] = "00ff00ff00ff00ff";
    EXPECT_EQ(*answer, expected) << c.what;
  }
  // A plain string cannot take a member, so it is returned without the fingerprint instead of
  // failing.
  EXPECT_EQ(*run("web__web_search", resolved("web_search"), Json::object(), Json("plain")), Json("plain"));
  EXPECT_TRUE(bundle_calls.empty());
}

TEST_F(Postprocess, ADocumentSearchBecomesTheStandardValueWithItsReplayBundle) {
  // The query 5 is not text and is passed over, and so is `semantic_query`. The keywords supply
  // the query: ` solar ` is trimmed, the empty text and the 3 are dropped, and the rest is joined
  // with a space to `solar cell`.
  const Json arguments{{"query", 5}, {"semantic_query", "ignored"}, {"keywords", Json::array({" solar ", "", 3, "cell"})}};
  auto answer = search(arguments, Json{{"hits", Json::array({patent_row(true), patent_row(false)})}, {"error", " "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["results"].size(), 2u);
  EXPECT_EQ((*answer)["success"], true);
  // No sources were given, so the single entry `all` is filled in, both here and in the bundle
  // request.
  EXPECT_EQ((*answer)["sources"], Json::array({"all"}));
  EXPECT_EQ((*answer)["tool_name"], "docs__patent_search");
  EXPECT_EQ((*answer)["schema_fingerprint"], "00ff00ff00ff00ff");
  EXPECT_EQ((*answer)["total_found"], 2u);
  EXPECT_EQ((*answer)["hint"], "Search completed with 2 results.");
  EXPECT_EQ((*answer)["warnings"], Json::array());
  EXPECT_EQ((*answer)["retry_trace"], Json::array());
  EXPECT_EQ((*answer)["next_actions"].size(), 2u);
  EXPECT_EQ((*answer)["bundle_dir"], "search/b1");
  EXPECT_EQ((*answer)["read_guide"], Json::array({"Read results.json first."}));
  EXPECT_EQ((*answer)["result_files"], Json::array({"@session/search/results.json"}));

  ASSERT_EQ(bundle_calls.size(), 1u);
  const auto& recorded = bundle_calls[0];
  EXPECT_EQ(recorded.call_id, "c1");
  // The bundle gets the arguments as the model sent them, with the 5 and the untrimmed keywords,
  // beside the cleaned values in `execution`.
  EXPECT_EQ(recorded.raw, arguments);
  // Built from the arguments: the standard value of the double says `q`, and that does not replace
  // it.
  EXPECT_EQ(recorded.execution.query, "solar cell");
  EXPECT_EQ(recorded.execution.sources, std::vector<std::string>{"all"});
  // The arguments hold no `topk`; the 50 is the `maximum` that `search_schema` declares for it.
  EXPECT_EQ(recorded.execution.topk_limit, 50u);
  EXPECT_TRUE(recorded.execution.retry_trace.empty());
  EXPECT_EQ(recorded.execution.matched_total, 2u);
  EXPECT_EQ(recorded.execution.returned_count, 2u);
}

TEST_F(Postprocess, ABundleThatCannotBeWrittenLeavesItsKeysOutAndTheSearchSucceeds) {
  bundle_fails = true;
  // Sources are cleaned like keywords: ` patent ` is trimmed and the empty entry dropped, which
  // leaves two.
  auto answer = search(Json{{"query", " cells "}, {"sources", Json::array({" patent ", "", "paper"})}},
                       Json{{"hits", Json::array({patent_row(true)})}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->contains("bundle_dir"));
  EXPECT_FALSE(answer->contains("result_files"));
  EXPECT_EQ((*answer)["sources"], Json::array({"patent", "paper"}));
  // The writer was asked once before it failed. `at(0)` throws if it was not, where `[0]` on an
  // empty vector would be undefined.
  EXPECT_EQ(bundle_calls.at(0).execution.query, "cells");
}

TEST_F(Postprocess, ADocumentFetchIsMaterialisedThroughTheDocumentStore) {
  // Covers four rules at once: keys are trimmed, blank ones are dropped, duplicates are kept, and
  // the key type is put in lower case. The text `true` is not a JSON boolean, so images stay off.
  auto answer = fetch(Json{{"keys", Json::array({" US1 ", "", "US1"})}, {"key_type", "PN"}, {"include_images", "true"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["manifest_path"], "@session/docs/manifest.json");
  EXPECT_EQ((*answer)["schema_fingerprint"], "00ff00ff00ff00ff");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].key_type, "pn");
  EXPECT_EQ(fetches[0].keys, (std::vector<std::string>{"US1", "US1"}));
  EXPECT_FALSE(fetches[0].include_images);
  EXPECT_EQ(fetches[0].tool_name, "docs__patent_fetch");

  store_fails = true;
  // The store's error comes back word for word. The arguments name no key type, and the use of
  // `urls` makes it `url`.
  EXPECT_EQ(fetch(Json{{"urls", Json::array({"https://a.example/p"})}}).error(), "DOCUMENT_STORE_FAILED: no space");
  EXPECT_EQ(fetches.back().key_type, "url");
}

// The only key is a blank, so nothing is left after trimming and the call must fail before the
// document store is asked.
TEST_F(Postprocess, FetchArgumentsWithoutUsableKeysFailWithTheArgumentError) {
  auto answer = fetch(Json{{"patent_numbers", Json::array({" "})}});
  ASSERT_FALSE(answer);
  // The error text is itself a JSON object. Parsing throws on anything else, which also fails the
  // test.
  const Json error = Json::parse(answer.error());
  EXPECT_EQ(error["error_code"], "DOCUMENT_FETCH_ARGUMENT_ERROR");
  EXPECT_EQ(error["reason"], "fetch input must contain a non-empty supported key array");
  EXPECT_TRUE(fetches.empty());
}

}  // namespace
}  // namespace ostrel::chat
