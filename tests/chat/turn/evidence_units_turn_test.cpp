// A chat turn whose tools return a web search (through an MCP server) and a
// patent search (a tool of the turn's registry) leaves the citation and
// metric units of each result in its artifact folder; the units of the
// turn's results become the citation anchors of its next step.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "evidence/identity_keys.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "runtime/session_access.hpp"
#include "support/mcp_http_double.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using infra::OrderedJson;

// OrderedJson keeps keys in the order they stand in the file, so comparing this vector checks the
// order in which a unit's fields were written as well as their names.
std::vector<std::string> keys_of(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The tests install web server doubles or register a handler, script the model's answers, run a
// turn, and then read what the turn wrote to disk. The helpers here cover the common case of
// session s1, request r1 and step 1; a test that looks at another request or a later step builds
// the folder path itself.
class EvidenceUnitsTurn : public test_support::TurnTest {
 protected:
  // Returns the alias under which the model must call the server's tool, or an empty string when
  // anything failed. The checks are EXPECT because gtest's ASSERT macros return without a value
  // and so can't be used in a function returning a string; callers therefore assert that the alias
  // isn't empty before they script a call with it.
  std::string install_web_search(test::McpHttpDouble& server, std::string name = "web") {
    auto servers = mcp::McpServerManager::create();
    // The streamed error() is evaluated only when the check fails, which matters because an
    // expected that holds a value has no error to read.
    EXPECT_TRUE(servers) << servers.error();
    if (!servers) return {};
    auto installed = servers->install_server_with_app(
        {.name = std::move(name), .transport = mcp::McpStreamableHttpInstall{.url = server.url()}}, {}, {});
    EXPECT_TRUE(installed) << installed.error();
    if (!installed || installed->tools.empty()) return {};
    // Each server double used here lists a single tool, so the first one is the tool under test.
    return installed->tools.front().alias;
  }

  // Reads one JSON file from the artifact folder of a call made in the first step of request r1.
  // Text that isn't valid JSON makes parse throw, and gtest reports that as a failure of the test.
  OrderedJson artifact_file(std::string_view call_id, std::string_view file) {
    const fs::path folder = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "tool_results" /
                            tools::artifact_ref_for("r1", 1, call_id);
    return OrderedJson::parse(test::read_text(folder / file));
  }
};

// One model step calls both searches, so their artifacts belong to the same request and step and
// differ only by call id, w1 and p1. The rows are chosen so that each field of a unit can be
// traced back to a row or to a fallback.
TEST_F(EvidenceUnitsTurn, SearchResultsLeaveTheirCitationAndMetricUnitsInTheArtifact) {
  test::McpHttpDouble server;
  server.set_tools(Json::parse(R"([{"name": "web_search", "description": "Searches the web",
                                    "inputSchema": {"type": "object", "properties": {"query": {"type": "string"}}}}])"));
  const Json web_rows = Json::parse(R"({"query": "perovskite", "returned_count": 2, "total_results": 310, "results": [
      {"title": "Perovskite review", "url": "https://news.example.org/perovskite", "snippet": "Efficiency passed 26%."},
      {"title": "Lab notes", "url": "https://lab.example.com/notes", "snippet": "Stability tests."}]})");
  // The rows travel twice, as text content and as structuredContent, yet the checks below expect
  // two citation units and not four.
  server.set_call_result(Json{{"content", {Json{{"type", "text"}, {"text", web_rows.dump()}}}},
                              {"structuredContent", web_rows}});
  const std::string web_search = install_web_search(server);
  ASSERT_FALSE(web_search.empty());

  // The handler supplies the result, while the registration below gives the model the tool's
  // description and schema; both must use the same name. insert_or_assign also replaces a handler
  // already stored under that name.
  tool_handlers->insert_or_assign("patent_search", [](const ToolCallContext&) -> std::expected<Json, std::string> {
    // The first row carries all the fields. The second has no patent_id, title or snippet, so its
    // unit shows which values stand in for them.
    return Json::parse(R"({"returned_count": 2, "matched_total": 57, "results": [
        {"source": "patent", "patent_id": "PID-1", "patent_number": "US 1234567 B2", "title": "Cell stack",
         "url": "https://patents.example.net/p/PID-1", "snippet": "A tandem cell."},
        {"source": "patent", "patent_number": "EP7654321A1", "url": "https://patents.example.net/p/2"}]})");
  });
  ToolRegistration registration({{"patent_search", "Searches patents",
                                  Json{{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}}}});

  // The patent query has a space at each end on purpose of the later checks: the stored query is
  // expected trimmed, the input digest is expected over the arguments as sent.
  answer("", {{"w1", web_search, Json{{"query", "perovskite"}}}, {"p1", "patent_search", Json{{"query", " tandem cells "}}}});
  answer("Found sources.");
  auto result = run(request_saying("find perovskite work"));
  ASSERT_TRUE(result) << result.error();

  // The keys common to both kinds of unit, in written order. The comparison is between vectors, so
  // moving a field in the writer fails the test just as dropping one does.
  const std::vector<std::string> unit_keys = {
      "artifact_ref", "unit_id",  "unit_kind",  "source_type",   "source_id",      "source_title",
      "canonical_url_or_path", "locator", "claim_preview", "confidence", "citation_ready", "read_target"};
  // Works on a copy of the common keys, so each call starts from the same twelve and appends only
  // its own tail.
  const auto with_optionals = [&](std::vector<std::string> tail) {
    auto keys = unit_keys;
    keys.insert(keys.end(), tail.begin(), tail.end());
    return keys;
  };

  // The web search: one web result unit per row.
  const std::string web_ref = tools::artifact_ref_for("r1", 1, "w1");
  const OrderedJson web_units = artifact_file("w1", "citation_units.json");
  ASSERT_EQ(web_units.size(), 2u) << web_units.dump();
  const std::vector<std::string> web_urls = {"https://news.example.org/perovskite", "https://lab.example.com/notes"};
  const std::vector<std::string> web_claims = {"Efficiency passed 26%.", "Stability tests."};
  for (std::size_t i = 0; i < web_units.size(); ++i) {
    const OrderedJson& unit = web_units[i];
    EXPECT_EQ(keys_of(unit), with_optionals({"canonical_url", "evidence_kind", "artifact_source", "artifact_locator"}));
    EXPECT_EQ(unit["artifact_ref"], web_ref);
    // Unit ids count from cu_0001 within one artifact. The patent artifact below starts at cu_0001
    // again, so a unit is identified by artifact_ref and unit_id together.
    EXPECT_EQ(unit["unit_id"], i == 0 ? "cu_0001" : "cu_0002");
    EXPECT_EQ(unit["unit_kind"], "web_result");
    EXPECT_EQ(unit["source_type"], "web");
    const std::string digest = evidence::stable_sha256_hex("web_result|" + web_urls[i] + "|" + web_claims[i]);
    EXPECT_EQ(unit["source_id"], "web:" + digest.substr(0, 12));
    EXPECT_EQ(unit["canonical_url_or_path"], web_urls[i]);
    EXPECT_EQ(unit["locator"], "result");
    EXPECT_EQ(unit["claim_preview"], web_claims[i]);
    // Comparing the dumped text pins how the number is written, so a value such as 0.69999 would
    // fail.
    EXPECT_EQ(unit["confidence"].dump(), "0.7");
    EXPECT_EQ(unit["citation_ready"], true);
    EXPECT_EQ(unit["read_target"], (OrderedJson{{"artifact_ref", web_ref}, {"source", "wire_result"}}));
    EXPECT_EQ(unit["artifact_locator"], "session://s1/tool_results/" + web_ref);
  }

  // The patent search: search record units, and the search summary metric unit.
  const std::string patent_ref = tools::artifact_ref_for("r1", 1, "p1");
  const OrderedJson patent_units = artifact_file("p1", "citation_units.json");
  ASSERT_EQ(patent_units.size(), 2u) << patent_units.dump();
  // The two patent keys come before the address and evidence keys; a web unit has the same tail
  // without them.
  EXPECT_EQ(keys_of(patent_units[0]), with_optionals({"patent_id", "patent_number", "canonical_url", "evidence_kind",
                                                      "artifact_source", "artifact_locator"}));
  // Comparing dumps pins values, types and key order at once. It also shows the normalisation:
  // "PID-1" becomes "pid-1" in source_id and patent_id, "US 1234567 B2" loses its spaces, and the
  // address keeps its capitals.
  EXPECT_EQ(patent_units[0].dump(),
            OrderedJson({{"artifact_ref", patent_ref},
                         {"unit_id", "cu_0001"},
                         {"unit_kind", "search_record"},
                         {"source_type", "patent"},
                         {"source_id", "patent:pid-1"},
                         {"source_title", "Cell stack"},
                         {"canonical_url_or_path", "https://patents.example.net/p/PID-1"},
                         {"locator", "search_result"},
                         {"claim_preview", "A tandem cell."},
                         {"confidence", 0.84},
                         {"citation_ready", true},
                         {"read_target", {{"artifact_ref", patent_ref}, {"source", "wire_result"}}},
                         {"patent_id", "pid-1"},
                         {"patent_number", "US1234567B2"},
                         {"canonical_url", "https://patents.example.net/p/PID-1"},
                         {"evidence_kind", "search_record"},
                         {"artifact_source", "wire_result"},
                         {"artifact_locator", "session://s1/tool_results/" + patent_ref}})
                .dump());
  EXPECT_EQ(patent_units[1]["unit_id"], "cu_0002");
  // With no patent_id in the row, the source id is built from the publication number, under the
  // prefix "pn:" instead of "patent:".
  EXPECT_EQ(patent_units[1]["source_id"], "pn:EP7654321A1");
  // The title and claim preview are never left empty for a patent row like this one: a missing
  // title is made from the number, and a missing snippet gets a fixed phrase.
  EXPECT_EQ(patent_units[1]["source_title"], "Quillop patent EP7654321A1");
  EXPECT_EQ(patent_units[1]["claim_preview"], "Quillop search match");
  EXPECT_FALSE(patent_units[1].contains("patent_id"));

  // A search gives one metric unit for the whole result, however many rows it has, whereas
  // citation units are one per row.
  const OrderedJson metrics = artifact_file("p1", "metric_units.json");
  ASSERT_EQ(metrics.size(), 1u) << metrics.dump();
  EXPECT_EQ(keys_of(metrics[0]), (std::vector<std::string>{"artifact_ref", "metric_unit_id", "metric_kind", "tool_call_id",
                                                           "tool_name", "semantic_kind", "query", "input_digest",
                                                           "metrics", "read_target"}));
  // The id is built from the call id, here "mu_" + "p1" + "_summary".
  EXPECT_EQ(metrics[0]["metric_unit_id"], "mu_p1_summary");
  EXPECT_EQ(metrics[0]["metric_kind"], "search_summary");
  EXPECT_EQ(metrics[0]["tool_call_id"], "p1");
  EXPECT_EQ(metrics[0]["tool_name"], "patent_search");
  EXPECT_EQ(metrics[0]["semantic_kind"], "search");
  // The query is stored trimmed, while the digest below covers the compact JSON of the arguments
  // with both spaces still in place. Trimming before hashing would break the digest check.
  EXPECT_EQ(metrics[0]["query"], "tandem cells");
  EXPECT_EQ(metrics[0]["input_digest"],
            "sha256:" + evidence::stable_sha256_hex(R"({"query":" tandem cells "})"));
  // A matched total is no total available: nobody reported one.
  EXPECT_EQ(metrics[0]["metrics"].dump(), R"({"matched_total":57,"returned_count":2})");
  EXPECT_EQ(metrics[0]["read_target"], (OrderedJson{{"artifact_ref", patent_ref}, {"source", "wire_result"}}));

  // The web search's own counts.
  const OrderedJson web_metrics = artifact_file("w1", "metric_units.json");
  ASSERT_EQ(web_metrics.size(), 1u) << web_metrics.dump();
  EXPECT_EQ(web_metrics[0]["metric_unit_id"], "mu_w1_summary");
  EXPECT_EQ(web_metrics[0]["semantic_kind"], "web_search") << web_search;
  EXPECT_EQ(web_metrics[0]["query"], "perovskite");
  // The server reported total_results 310, which is stored as matched_total; no total_available
  // appears beside it.
  EXPECT_EQ(web_metrics[0]["metrics"].dump(), R"({"matched_total":310,"returned_count":2})");
}

// The metric unit holds the totals the search reported, under their own
// names: a hit count is matched, only a reported total is available.
TEST_F(EvidenceUnitsTurn, TheSearchSummaryMetricsHoldOnlyTheTotalsTheSearchReported) {
  // counts is a piece of JSON without braces that is spliced into the tool's result, and metrics
  // is the exact dump expected for it.
  struct Case {
    std::string counts;
    std::string metrics;
  };
  // total_hits and matched_total both end up as matched_total only. total_count 42 fills
  // matched_total and total_available alike. When total_hits 500 and total_available 900 are both
  // given, each keeps its own value. The expected keys are in alphabetical order.
  const std::vector<Case> cases{
      {R"("returned_count": 10, "total_hits": 500)", R"({"matched_total":500,"returned_count":10})"},
      {R"("returned_count": 10, "matched_total": 500)", R"({"matched_total":500,"returned_count":10})"},
      {R"("returned_count": 10, "total_count": 42)", R"({"matched_total":42,"returned_count":10,"total_available":42})"},
      {R"("returned_count": 10, "total_hits": 500, "total_available": 900)",
       R"({"matched_total":500,"returned_count":10,"total_available":900})"},
  };
  // All cases run in the same session, one turn after another, so request and call ids must
  // differ: the first case uses r1 and n0, the last r4 and n3.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string tool = "web_search_news";
    // Capturing c by reference works because the turn runs within this iteration, and the next
    // iteration replaces the handler before its own turn starts.
    tool_handlers->insert_or_assign(tool, [&c](const ToolCallContext&) -> std::expected<Json, std::string> {
      // The first case yields {"query": "q", "returned_count": 10, "total_hits": 500, "results":
      // [...]}. The result lists one row but claims 10, and the metrics are expected to say 10:
      // the reported count wins over the number of rows.
      return Json::parse(R"({"query": "q", )" + c.counts + R"(, "results": [
          {"title": "One", "url": "https://news.example.org/1", "snippet": "First."}]})");
    });
    ToolRegistration registration({{tool, "Searches news",
                                    Json{{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}}}});
    const std::string call = "n" + std::to_string(i);
    const std::string request_id = "r" + std::to_string(i + 1);
    if (i > 0) answer("not json");  // the mission router asks the model first from the second turn on
    answer("", {{call, tool, Json{{"query", "q"}}}});
    answer("Done.");
    ASSERT_TRUE(run(request_saying("news"), request_id)) << c.counts;
    // The folder is built by hand because artifact_file reads request r1 only. The step is still 1
    // in later turns, so the router's question to the model doesn't count as a step.
    const fs::path folder = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "tool_results" /
                            tools::artifact_ref_for(request_id, 1, call);
    const OrderedJson metrics = OrderedJson::parse(test::read_text(folder / "metric_units.json"));
    ASSERT_EQ(metrics.size(), 1u) << metrics.dump();
    EXPECT_EQ(metrics[0]["semantic_kind"], "web_search") << c.counts;
    EXPECT_EQ(metrics[0]["metrics"].dump(), c.metrics) << c.counts;
  }
}

// A search row keeps the ids its source gave: the patent id names its
// citation unit, and the same publication written two ways is counted once.
TEST_F(EvidenceUnitsTurn, SearchRowsKeepTheIdentityKeysTheirSourceGave) {
  // Each double takes its first row's text as server name. The first rows differ, so the two
  // servers report different names although their tools are identical.
  auto serve = [](test::McpHttpDouble& server, const Json& rows) {
    server.set_server_name(rows["results"][0].dump());
    server.set_tools(Json::parse(R"([{"name": "search_patents", "description": "Searches patents",
        "inputSchema": {"type": "object", "properties": {"query": {"type": "string"}, "topk": {"type": "integer"}}}}])"));
    server.set_call_result(Json{{"content", {Json{{"type", "text"}, {"text", rows.dump()}}}}, {"structuredContent", rows}});
  };
  test::McpHttpDouble first;
  test::McpHttpDouble second;
  // The first server returns one row known only by a patent id and one known only by its number,
  // the latter written with spaces.
  serve(first, Json::parse(R"({"returned_count": 2, "results": [
      {"patent_id": "ABC", "url": "https://patents.example.net/p/abc", "title": "Cell stack", "abstract": "A tandem cell."},
      {"patent_number": "US 1234567 B2", "url": "https://patents.example.net/p/1", "title": "Separator",
       "abstract": "A separator."}]})"));
  // The same publication as the first server's second row, under another field name and without
  // spaces, and with no address. Only a normalised number can show that the two rows match.
  serve(second, Json::parse(R"({"returned_count": 1, "results": [
      {"publication_number": "US1234567B2", "title": "Separator", "abstract": "A separator."}]})"));
  const std::string first_search = install_web_search(first, "pat1");
  const std::string second_search = install_web_search(second, "pat2");
  // Fails if either alias is empty, since both calls below need one.
  ASSERT_FALSE(first_search.empty() || second_search.empty());

  // Both searches run in the same step, so the model's next request carries the two results
  // together and its coverage can count across them. The s1 here is a call id, not the session.
  answer("", {{"s1", first_search, Json{{"query", "tandem"}}}, {"s2", second_search, Json{{"query", "separator"}}}});
  answer("Found patents.");
  ASSERT_TRUE(run(request_saying("find tandem cell patents")));

  const OrderedJson units = artifact_file("s1", "citation_units.json");
  ASSERT_EQ(units.size(), 2u) << units.dump();
  // The id "ABC" is lowercased, and the row without an id falls back to its number with the spaces
  // removed.
  EXPECT_EQ(units[0]["source_id"], "patent:abc");
  EXPECT_EQ(units[0]["patent_id"], "abc");
  EXPECT_EQ(units[1]["source_id"], "pn:US1234567B2");

  const auto requests = model_requests();
  // A first turn has no router question, so there is one request for the tool calls and one for
  // the answer. The second request is the one that holds the search results.
  ASSERT_EQ(requests.size(), 2u);
  // Stays empty if no message has a search summary, and otherwise ends with the coverage of the
  // last message that has one.
  std::optional<OrderedJson> coverage;
  const Json body = Json::parse(requests[1].body);
  for (const Json& message : body["messages"]) {
    // Content may be something other than a string, and get<std::string> would throw on it.
    // Ordinary prose passes this check but fails to parse as JSON, and is skipped by the condition
    // below.
    if (!message["content"].is_string()) continue;
    auto parsed = infra::ordered_json_parse(message["content"].get<std::string>());
    if (parsed && parsed->is_object() && parsed->contains("search")) coverage = (*parsed)["search"]["coverage"];
  }
  ASSERT_TRUE(coverage) << requests[1].body;
  // Three rows carry an identity: abc, US1234567B2 from the first server and US1234567B2 from the
  // second. That makes two distinct publications and one duplicate.
  EXPECT_EQ((*coverage)["identified_results"], 3) << coverage->dump();
  EXPECT_EQ((*coverage)["unique_results"], 2) << coverage->dump();
  EXPECT_EQ((*coverage)["duplicate_results"], 1) << coverage->dump();
}

// One web search server answering every call with one row.
void serve_one_row(test::McpHttpDouble& server, const std::string& title, const std::string& url) {
  // Two doubles offer the same tool name in one test, so the title gives each server a name of its
  // own.
  server.set_server_name(title);
  server.set_tools(Json::parse(R"([{"name": "web_search", "description": "Searches the web",
                                    "inputSchema": {"type": "object", "properties": {"query": {"type": "string"}}}}])"));
  // The snippet is derived from the title, so "Lab notes" becomes "Lab notes says so.", the claim
  // preview the anchor test looks for. Json::array is spelled out so that the single row stays
  // inside an array.
  const Json rows{{"query", "q"},
                  {"returned_count", 1},
                  {"results", Json::array({{{"title", title}, {"url", url}, {"snippet", title + " says so."}}})}};
  server.set_call_result(Json{{"content", {Json{{"type", "text"}, {"text", rows.dump()}}}}, {"structuredContent", rows}});
}

// The searches run in separate steps, w1 in step 1 and w2 in step 2, so the three model requests
// show the anchors growing from none to one to two.
TEST_F(EvidenceUnitsTurn, TheNextStepOffersTheStoredUnitsAsNumberedCitationAnchors) {
  test::McpHttpDouble news;
  test::McpHttpDouble lab;
  serve_one_row(news, "Perovskite review", "https://news.example.org/perovskite");
  serve_one_row(lab, "Lab notes", "https://lab.example.com/notes");
  const std::string news_search = install_web_search(news, "news");
  const std::string lab_search = install_web_search(lab, "lab");
  ASSERT_FALSE(news_search.empty() || lab_search.empty());

  answer("", {{"w1", news_search, Json{{"query", "perovskite"}}}});
  answer("", {{"w2", lab_search, Json{{"query", "perovskite"}}}});
  answer("Found sources.");
  auto result = run(request_saying("find perovskite work"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  // Finds the user message whose content is a JSON object marked working_set_v1 and returns its
  // anchors, or nullopt when there are none. Other messages may hold plain text or different JSON.
  const auto anchors_of = [](const test::RecordedRequest& request) -> std::optional<Json> {
    const Json body = Json::parse(request.body);
    for (const Json& message : body["messages"]) {
      if (message["role"] != "user" || !message["content"].is_string()) continue;
      // With exceptions turned off, parse returns a discarded value for plain text, and is_object
      // is false for it. That test must come first below, because value() throws on anything but
      // an object.
      const Json payload = Json::parse(message["content"].get<std::string>(), nullptr, false);
      if (payload.is_object() && payload.value("schema_version", "") == "working_set_v1" &&
          payload.contains("citation_anchors"))
        return payload["citation_anchors"];
    }
    return std::nullopt;
  };
  EXPECT_FALSE(anchors_of(requests[0])) << "no source before the first tool result";

  const auto after_first = anchors_of(requests[1]);
  ASSERT_TRUE(after_first);
  ASSERT_EQ((*after_first)["anchors"].size(), 1u);
  EXPECT_EQ((*after_first)["anchors"][0]["marker"], "S1");

  // After the second search the first source keeps marker S1 and the new one gets S2, so a marker
  // the model has already seen goes on meaning the same source.
  const auto anchors = anchors_of(requests[2]);
  ASSERT_TRUE(anchors) << requests[2].body;
  EXPECT_EQ((*anchors)["mode"], "citation_anchor_registry_v1");
  const OrderedJson news_units = artifact_file("w1", "citation_units.json");
  // The second search ran in step 2, which is part of the artifact's name, so artifact_file with
  // its fixed step 1 can't find it.
  const fs::path second = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "tool_results" /
                          tools::artifact_ref_for("r1", 2, "w2");
  const OrderedJson lab_units = OrderedJson::parse(test::read_text(second / "citation_units.json"));
  ASSERT_EQ((*anchors)["anchors"].size(), 2u) << anchors->dump();
  EXPECT_EQ((*anchors)["anchors"][0]["marker"], "S1");
  // at(0) throws on an empty array, so a missing unit fails the test here without a separate size
  // check.
  EXPECT_EQ((*anchors)["anchors"][0]["artifact_ref"], news_units.at(0)["artifact_ref"]);
  EXPECT_EQ((*anchors)["anchors"][0]["title"], "Perovskite review");
  EXPECT_EQ((*anchors)["anchors"][1]["marker"], "S2");
  EXPECT_EQ((*anchors)["anchors"][1]["artifact_ref"], lab_units.at(0)["artifact_ref"]);
  EXPECT_EQ((*anchors)["anchors"][1]["claim_preview"], "Lab notes says so.");
}

// A tool known as a search only by its result (its schema has nothing but a
// query) gives its cards from the rows it was recognised by.
TEST_F(EvidenceUnitsTurn, ASearchRecognisedByItsResultGivesCardsFromTheSameRows) {
  // Neither the tool's name nor its schema says search, and the result has no counts or query
  // either; the list of patent rows is all there is to recognise.
  test::McpHttpDouble server;
  server.set_tools(Json::parse(R"([{"name": "lookup", "description": "Looks things up",
      "inputSchema": {"type": "object", "properties": {"query": {"type": "string"}}}}])"));
  const Json rows = Json::parse(R"({"results": [
      {"patent_number": "US 1234567 B2", "url": "https://patents.example.net/p/1", "publication_date": "2020-01-02"},
      {"patent_number": "EP7654321A1", "url": "https://patents.example.net/p/2", "jurisdiction": "EP"}]})");
  // The rows only in the text content: the primary payload, not the result's top.
  server.set_call_result(Json{{"content", {Json{{"type", "text"}, {"text", rows.dump()}}}}});
  const std::string lookup = install_web_search(server, "lookup");
  ASSERT_FALSE(lookup.empty());

  answer("", {{"l1", lookup, Json{{"query", "cells"}}}});
  answer("Found.");
  ASSERT_TRUE(run(request_saying("look up cell patents")));

  const OrderedJson units = artifact_file("l1", "citation_units.json");
  // Both rows must give a unit although they have no title or snippet, and each takes its source
  // id from its normalised number.
  ASSERT_EQ(units.size(), 2u) << units.dump();
  EXPECT_EQ(units[0]["unit_kind"], "search_record");
  EXPECT_EQ(units[0]["source_id"], "pn:US1234567B2");
  EXPECT_EQ(units[1]["source_id"], "pn:EP7654321A1");
}

}  // namespace
}  // namespace ostrel::chat
