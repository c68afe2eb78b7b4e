// Which MCP servers a turn shows the model, against a loopback embedding
// service: always-visible servers, the small-list shortcut, the embedding
// ranking with its index kept up to date, and every fallback with its reason.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "mcp/mcp_visibility/mcp_visibility_plan.hpp"
#include "mcp/mcp_visibility/mcp_schema_index.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using test::LlmRoute;

// The alias, such as "alpha__one", is what ties a server's tool to the definitions offered to the
// model, so the name, the double underscore and the tool name must match the aliases the
// expectations spell out. The description "does one" gives the lexical ranking and the index a
// text to work on, and the source defaults to "user", which by itself does not make a server
// always visible.
mcp::McpServerInfo server(const std::string& name, std::vector<std::pair<std::string, std::string>> tools,
                     const std::string& source = "user") {
  mcp::McpServerInfo info{.name = name, .source = source};
  for (auto& [tool, role] : tools)
    info.tools.push_back({.name = tool, .alias = name + "__" + tool, .description = "does " + tool, .mcp_role = role});
  // The count is a separate field, so it is set after the tools are added. A test that pushes more
  // tools later does not change it.
  info.tool_count = info.tools.size();
  return info;
}

// Builds the body of an embeddings reply, where each row carries its own position as "index". An
// inner vector may be empty: {{}} becomes one entry whose "embedding" is [], which the failure
// cases use to tell an empty vector from a missing one.
std::string vectors_answer(const std::vector<std::vector<float>>& vectors) {
  Json data = Json::array();
  for (std::size_t i = 0; i < vectors.size(); ++i) data.push_back({{"index", i}, {"embedding", vectors[i]}});
  return Json{{"data", data}}.dump();
}

// The fixture lists four candidates because three or fewer are all shown without any embedding
// request; the fourth is what forces a ranking and leaves one server out. They are listed in name
// order, which is also the order that settles ties. A test that removes a server must add another
// candidate if it still wants the embedding path.
class McpVisibility : public ::testing::Test {
 protected:
  McpVisibility() {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.001");
    // The base URL points at the double, so embedding requests stay on the loopback and are
    // recorded there. A later test swaps this field for a port where nothing listens.
    service.embedding = llm::RoleConfig{"embed-1", "sk-embed", llm.base_url() + "/v1", true, llm::LlmProvider::OpenAi};
    // Four candidates whose tool texts share no word with the queries below.
    servers = {server("alpha", {{"one", "execute"}}), server("beta", {{"two", "execute"}}),
               server("delta", {{"four", "execute"}}), server("gamma", {{"three", "execute"}})};
  }

  // Derives the offered tools from the servers as they are at the time of the call, so a
  // description edited or a tool pushed by a test reaches the next plan without another step. It
  // does not filter: tools of disabled or failing servers are offered too, and the plan has to
  // leave them out.
  std::vector<llm::ToolDefinition> tools() const {
    std::vector<llm::ToolDefinition> defs;
    for (const auto& info : servers)
      for (const auto& tool : info.tools) defs.push_back({tool.alias, tool.description, Json::object()});
    return defs;
  }

  McpVisibilityPlan plan(std::string_view query) { return build_mcp_visibility_plan(servers, tools(), query, service); }

  // Returns the "input" of each embeddings request in the order received. An index refresh holds
  // one text per tool to embed and a query holds a single text, so the array sizes tell how the
  // work was split.
  std::vector<Json> embedding_inputs() const {
    std::vector<Json> inputs;
    for (const auto& request : llm.requests_to(LlmRoute::openai_embeddings))
      inputs.push_back(Json::parse(request.body)["input"]);
    return inputs;
  }

  // The index rows in the order the servers are listed: alpha, beta, delta, gamma.
  void enqueue_index(const std::vector<std::vector<float>>& vectors) {
    // Replies are used up in the order queued, so a test queues the index rows before the query
    // vector. The number of rows must equal the number of texts sent, or the plan falls back with
    // a count mismatch as its reason.
    llm.enqueue(LlmRoute::openai_embeddings, test::json_response(vectors_answer(vectors)));
  }
  void enqueue_query(const std::vector<float>& vector) {
    llm.enqueue(LlmRoute::openai_embeddings, test::json_response(vectors_answer({vector})));
  }

  // Members are destroyed in reverse order, so the temporary home outlives the double and the
  // service declared after it.
  test::TempHome home;
  test::LlmDouble llm;
  llm::LlmService service;
  std::vector<mcp::McpServerInfo> servers;
};

// Removing gamma leaves three ranked candidates, which fit the three places, so the plan needs
// neither an index nor a query vector and gives no fallback reason.
TEST_F(McpVisibility, FewCandidatesAreAllShownWithoutEmbedding) {
  servers.pop_back();
  // The odd spacing and capitals are deliberate: the source must still be recognised as built in.
  // The tool's "unknown" role has no part in that and does not hide it.
  servers.push_back(server("builtin", {{"read", "unknown"}}, " Built_In "));
  // This server has the ordinary "user" source, so its discovery tool is what makes it always
  // visible. Its execute tool is then shown along with it, since visibility is decided per server
  // and not per tool.
  servers.push_back(server("broker", {{"find", "discovery"}, {"run", "execute"}}));
  auto off = server("off", {{"x", "execute"}});
  off.enabled = false;
  auto failing = server("failing", {{"x", "execute"}});
  failing.last_error = "spawn failed";
  servers.push_back(off);
  servers.push_back(failing);
  servers.push_back(server("empty", {}));

  auto result = plan("anything at all");
  EXPECT_TRUE(llm.requests().empty());
  EXPECT_FALSE(result.fallback_reason.has_value());
  EXPECT_EQ(result.visible_servers, (std::set<std::string>{"alpha", "beta", "broker", "builtin", "delta"}));
  EXPECT_EQ(result.visible_tool_aliases,
            (std::set<std::string>{"alpha__one", "beta__two", "broker__find", "broker__run", "builtin__read",
                                   "delta__four"}));
  // Eight servers are listed, and the disabled one, the one with a last error and the one without
  // tools drop out, leaving five. Two of those are always visible (builtin, broker) and three are
  // candidates. Broker brings two tools and the other four one each, which makes six.
  EXPECT_EQ(result.active_server_count, 5u);
  EXPECT_EQ(result.always_visible_server_count, 2u);
  EXPECT_EQ(result.semantic_candidate_count, 3u);
  EXPECT_EQ(result.semantic_visible_server_count, 3u);
  EXPECT_EQ(result.visible_server_count, 5u);
  EXPECT_EQ(result.visible_tool_count, 6u);
}

// Two turns run on the same home: the first fills the index and ranks, the second must reuse the
// stored rows. Changing anything in the servers between the two would make the second turn embed
// tools again and use up the queued query vector for that.
TEST_F(McpVisibility, EmbeddingsRankTheCandidatesAndUnchangedToolsAreNotEmbeddedAgain) {
  enqueue_index({{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 1, 0}});
  enqueue_query({1, 0, 0});
  auto first = plan("quarterly revenue numbers");
  // The streamed reason is evaluated only when the expectation fails, and that is just when the
  // optional holds a value.
  EXPECT_FALSE(first.fallback_reason.has_value()) << *first.fallback_reason;
  // alpha 1, delta 0.71, then beta and gamma tie at 0 and beta wins by name.
  EXPECT_EQ(first.visible_servers, (std::set<std::string>{"alpha", "beta", "delta"}));
  EXPECT_EQ(first.semantic_candidate_count, 4u);
  EXPECT_EQ(first.semantic_visible_server_count, 3u);

  auto requests = llm.requests_to(LlmRoute::openai_embeddings);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("x-result-id"), "mcp_schema_index");
  EXPECT_EQ(embedding_inputs()[0].size(), 4u);
  // The query is not sent as typed: its words are repeated after "signals:" in another order, with
  // numbers before revenue. A change in how these words are picked or sorted shows up here.
  EXPECT_EQ(embedding_inputs()[1], Json::array({"quarterly revenue numbers signals: quarterly numbers revenue"}));

  // The next turn embeds only its query; gamma now leads.
  enqueue_query({0, 1, 0});
  // Against {0, 1, 0} the stored rows give beta 1, gamma 1, delta 0.71 and alpha 0, so alpha is
  // now the one left out.
  auto second = plan("quarterly revenue numbers");
  EXPECT_FALSE(second.fallback_reason.has_value());
  EXPECT_EQ(second.visible_servers, (std::set<std::string>{"beta", "delta", "gamma"}));
  // Two requests from the first turn and one from this one; a fourth would mean the unchanged
  // tools were embedded again.
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 3u);
}

TEST_F(McpVisibility, TheFallbackFillsFreePlacesWithServersTheSemanticListMissedUpToThree) {
  // Only alpha's tool is offered this turn, so only alpha is indexed and ranked.
  std::vector<llm::ToolDefinition> alpha_only{{"alpha__one", "does one", Json::object()}};
  enqueue_index({{1, 0, 0}});
  enqueue_query({1, 0, 0});
  // Calls the builder directly because plan() would offer the tools of all four servers. The
  // server list still has four candidates, so the small-list shortcut does not apply even though a
  // single tool is offered.
  auto result = build_mcp_visibility_plan(servers, alpha_only, "gamma delta beta", service);
  EXPECT_FALSE(result.fallback_reason.has_value()) << *result.fallback_reason;
  // The lexical ranking names beta, delta and gamma; two free places remain.
  EXPECT_EQ(result.visible_servers, (std::set<std::string>{"alpha", "beta", "delta"}));
  // The count covers the places filled from the lexical ranking as well: one semantic match plus
  // two fillers. Filling is a normal result and leaves no fallback reason.
  EXPECT_EQ(result.semantic_visible_server_count, 3u);
}

// Checks that a turn holds no lock on the index while it waits for the service. The first reply is
// stalled to keep the turn waiting, and a second thread tries to open the index in the meantime.
TEST_F(McpVisibility, TheIndexIsFreeWhileATurnWaitsForEmbeddings) {
  auto stalled = test::json_response(vectors_answer({{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 1, 0}}));
  stalled.stall_before_head = true;
  llm.enqueue(LlmRoute::openai_embeddings, stalled);
  enqueue_query({1, 0, 0});
  // The async policy matters: a deferred call would not start until get(), so no request would
  // arrive and the wait below would have nothing to see.
  auto turn = std::async(std::launch::async, [&] { return plan("quarterly revenue numbers"); });
  EXPECT_TRUE(llm.wait_for_requests(1));

  auto other = std::async(std::launch::async, [] { return open_index_connection().has_value(); });
  // The outcome is stored first and checked after the stall is released. If the index were locked,
  // the other thread could finish only once the turn does, so calling other.get() before the
  // release could hang the test instead of failing it.
  bool opened_meanwhile = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  llm.release_stalls();
  EXPECT_TRUE(opened_meanwhile);
  EXPECT_TRUE(other.get());
  EXPECT_FALSE(turn.get().fallback_reason.has_value());
}

TEST(McpRankedVisibility, FillingKeepsTheSemanticListFirstAndStopsAtThree) {
  using Matches = std::vector<McpSchemaServerMatch>;
  auto names = [](const Matches& matches) {
    std::vector<std::string> out;
    for (const auto& match : matches) out.push_back(match.server);
    return out;
  };
  struct Case {
    Matches semantic, fallback;
    std::vector<std::string> expected;
  };
  // The first case skips the fallback's "a" because it is already listed, adds b and c, and drops
  // d at the limit. The second shows that repeats inside the semantic list are kept and each takes
  // a place. The third cuts four semantic matches to three and ignores the fallback, and the last
  // fills from the fallback alone, staying short when it has only one entry.
  const std::vector<Case> cases{
      {{{"a", 0.9f}}, {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}, {"a", "b", "c"}},
      {{{"a", 0.9f}, {"a", 0.5f}}, {{"b", 1}, {"c", 1}}, {"a", "a", "b"}},
      {{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}, {{"e", 1}}, {"a", "b", "c"}},
      {{}, {{"b", 1}}, {"b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(fill_semantic_matches(c.semantic, c.fallback)), c.expected);
}

// The two servers differ only in the pinned flag, so the pair shows that the source "official" is
// not enough by itself.
TEST(McpRankedVisibility, BuiltInServersFromTheRegistryAreAlwaysVisible) {
  // The registry names a built-in server's source "official" and pins it.
  mcp::McpServerInfo pinned{.name = "files", .source = "official", .pinned = true};
  pinned.tools.push_back({.name = "read", .alias = "files__read", .mcp_role = "execute"});
  mcp::McpServerInfo official = pinned;
  official.pinned = false;
  EXPECT_TRUE(is_always_visible_mcp_server(pinned));
  EXPECT_FALSE(is_always_visible_mcp_server(official));
}

// Feeds a ready-made ranking to the last step of the plan, so no index or service is involved. The
// ranking order decides who gets a place: a, c and e fill the three, and b, although earlier by
// name, comes too late.
TEST(McpRankedVisibility, AtMostThreeRankedCandidatesBecomeVisible) {
  auto plain = [](const std::string& name) {
    mcp::McpServerInfo info{.name = name, .source = "user"};
    info.tools.push_back({.name = "t", .alias = name + "__t", .mcp_role = "execute"});
    info.tool_count = 1;
    return info;
  };
  auto builtin = plain("builtin");
  builtin.source = "built_in";
  auto off = plain("off");
  off.enabled = false;
  std::vector<mcp::McpServerInfo> all{builtin, off, plain("a"), plain("b"), plain("c"), plain("d"), plain("e")};
  // Always-visible, unusable and unknown names take no place; repeats count once.
  std::vector<McpSchemaServerMatch> ranked{{"builtin", 1}, {"off", 1}, {"ghost", 1}, {"a", 1},
                                           {"a", 1},       {"c", 1},   {"e", 1},     {"b", 1}};
  auto plan = build_mcp_visibility_plan_from_ranked_servers(all, ranked, "why");
  EXPECT_EQ(plan.visible_servers, (std::set<std::string>{"builtin", "a", "c", "e"}));
  EXPECT_EQ(plan.visible_tool_aliases, (std::set<std::string>{"builtin__t", "a__t", "c__t", "e__t"}));
  // Seven servers less the disabled one leave six: builtin and the five candidates a to e. The
  // candidate count includes d, which the ranking never names, and the four visible tools are
  // builtin's and one for each of a, c and e.
  EXPECT_EQ(plan.active_server_count, 6u);
  EXPECT_EQ(plan.always_visible_server_count, 1u);
  EXPECT_EQ(plan.semantic_candidate_count, 5u);
  EXPECT_EQ(plan.semantic_visible_server_count, 3u);
  EXPECT_EQ(plan.visible_tool_count, 4u);
  EXPECT_EQ(plan.fallback_reason, "why");
}

// Thirteen extra tools and the four of the fixture make 17 texts, one more than a batch holds, so
// the refresh needs a request of 16 and one of 1. All the extra tools belong to alpha, which keeps
// the number of candidates at four.
TEST_F(McpVisibility, ChangedToolsAreEmbeddedSixteenTextsAtATime) {
  for (int i = 0; i < 13; ++i) servers[0].tools.push_back({.name = "t" + std::to_string(i),
                                                            .alias = "alpha__t" + std::to_string(i),
                                                            .mcp_role = "execute"});
  std::vector<std::vector<float>> first_batch(16, std::vector<float>{1, 0});
  enqueue_index(first_batch);
  enqueue_index({{0, 1}});
  enqueue_query({1, 0});
  auto result = plan("quarterly revenue numbers");
  EXPECT_FALSE(result.fallback_reason.has_value()) << *result.fallback_reason;
  auto inputs = embedding_inputs();
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].size(), 16u);
  EXPECT_EQ(inputs[1].size(), 1u);
}

// The first two cases fail at the index refresh and so queue one answer; no query is sent after
// that. The last two let the refresh succeed with four good vectors and fail on the query vector.
// In each, the turn still gets three servers, and the reason says which step failed.
TEST_F(McpVisibility, ARoadThatFailsFallsBackToTheLexicalRankingWithItsReason) {
  struct Case {
    std::string name;
    std::vector<test::ScriptedResponse> answers;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"too few vectors", {test::json_response(vectors_answer({{1, 0}}))},
       "Embedding API returned 1 vectors for 4 inputs"},
      {"empty vector", {test::json_response(vectors_answer({{1, 0}, {}, {1, 0}, {1, 0}}))},
       "Embedding API returned an empty vector for MCP schema indexing"},
      {"no query vector",
       {test::json_response(vectors_answer({{1, 0}, {1, 0}, {1, 0}, {1, 0}})), test::json_response(R"({"data":[]})")},
       "Embedding API returned 0 vectors for 1 inputs"},
      {"empty query vector",
       {test::json_response(vectors_answer({{1, 0}, {1, 0}, {1, 0}, {1, 0}})),
        test::json_response(vectors_answer({{}}))},
       "Embedding API returned an empty query vector for MCP schema ranking"},
  };
  for (const auto& c : cases) {
    test::TempHome fresh;  // a fresh index for each case
    fresh.set_env("OSTREL_TEST_TIME_SCALE", "0.001");
    for (const auto& answer : c.answers) llm.enqueue(LlmRoute::openai_embeddings, answer);
    auto result = plan("run the two tool");
    EXPECT_EQ(result.fallback_reason, c.reason) << c.name;
    // The lexical ranking puts beta first by its tool name, then the others by name.
    EXPECT_EQ(result.visible_servers, (std::set<std::string>{"alpha", "beta", "delta"})) << c.name;
  }

  // The status is searched for anywhere in the reason, so the wording around it may change. The
  // query shares no word with a tool, so the order by name alone picks the three.
  llm.enqueue(LlmRoute::openai_embeddings, test::error_response(400, R"({"error":"bad input"})"));
  auto refused = plan("nothing matches here");
  ASSERT_TRUE(refused.fallback_reason.has_value());
  EXPECT_NE(refused.fallback_reason->find("400"), std::string::npos) << *refused.fallback_reason;
  EXPECT_EQ(refused.visible_servers, (std::set<std::string>{"alpha", "beta", "delta"}));
}

// The turn's start waits on the ranking: a service that is down, drops the
// connection, is busy or stays silent is asked once per request, and the
// refresh and the query vector together take at most the time limit; the
// turn then goes on with the lexical ranking and the failure as its reason.
TEST_F(McpVisibility, AnEmbeddingServiceThatFailsIsAskedOnceAndWaitedForWithinTheLimit) {
  test::ScriptedResponse silent = test::json_response(vectors_answer({{1, 0}}));
  silent.stall_before_head = true;
  // With no pieces to send and a reset after them, the connection breaks without delivering any
  // body.
  test::ScriptedResponse dropped = test::json_response("", 200);
  dropped.pieces = {};
  dropped.reset_after_pieces = true;
  const auto index = test::json_response(vectors_answer({{1, 0}, {1, 0}, {1, 0}, {1, 0}}));
  const std::string limit_passed = "Embedding API error network_error: no response within 3 seconds";
  // The reason is compared by its start only, since the rest of a network error depends on the
  // system. The request count is what proves there is no second try: 1 when the refresh fails, 2
  // when the refresh succeeds and the query fails.
  struct Case {
    std::string what;
    std::vector<test::ScriptedResponse> answers;  // none: nothing listens
    std::size_t requests;
    std::string reason_start;
  };
  const std::vector<Case> cases{
      {"nothing listens", {}, 0, "Embedding API error network_error: "},
      {"the connection drops", {dropped}, 1, "Embedding API error network_error: "},
      {"busy at the refresh", {test::error_response(503, "loading model")}, 1,
       "Embedding API error 503 Service Unavailable: loading model"},
      {"silent at the refresh", {silent}, 1, limit_passed},
      {"busy at the query", {index, test::error_response(503, "loading model")}, 2,
       "Embedding API error 503 Service Unavailable: loading model"},
      {"silent at the query", {index, silent}, 2, limit_passed},
  };
  for (const auto& c : cases) {
    test::TempHome fresh;  // a fresh index for each case
    fresh.set_env("OSTREL_TEST_TIME_SCALE", "0.001");
    const std::string base = service.embedding.base_url;
    if (c.answers.empty()) service.embedding.base_url = "http://127.0.0.1:1/v1";
    for (const auto& answer : c.answers) llm.enqueue(LlmRoute::openai_embeddings, answer);
    // The double is shared by all cases and keeps its earlier requests, so each case counts the
    // difference.
    const auto asked_before = llm.requests_to(LlmRoute::openai_embeddings).size();
    const auto started = std::chrono::steady_clock::now();
    auto result = plan("run the two tool");
    const auto waited = std::chrono::steady_clock::now() - started;
    // Frees a held reply before the next case queues its own answers. The base URL is restored
    // here too, ahead of the ASSERT, which would leave the test at once.
    llm.release_stalls();
    service.embedding.base_url = base;
    EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size() - asked_before, c.requests) << c.what;
    ASSERT_TRUE(result.fallback_reason.has_value()) << c.what;
    EXPECT_TRUE(result.fallback_reason->starts_with(c.reason_start)) << c.what << ": " << *result.fallback_reason;
    EXPECT_EQ(result.visible_servers, (std::set<std::string>{"alpha", "beta", "delta"})) << c.what;
    // A hang guard, not a speed check: without the limit a silent service holds the turn for good.
    EXPECT_LT(waited, std::chrono::seconds(30)) << c.what;
  }
}

// The steps build on each other: the first plan stores rows of three dimensions, and both later
// plans run against that index.
TEST_F(McpVisibility, ANewEmbeddingDimensionFallsBackWithTheRebuildMessage) {
  enqueue_index({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
  enqueue_query({1, 0, 0});
  ASSERT_FALSE(plan("quarterly revenue numbers").fallback_reason.has_value());

  // The query now comes back in two dimensions: the ranking refuses the index.
  enqueue_query({1, 0});
  EXPECT_EQ(plan("quarterly revenue numbers").fallback_reason,
            "MCP schema index was built with embedding dimension 3 but current query vector has dimension 2");

  // A changed tool embedded in two dimensions fails the refresh instead.
  servers[0].tools[0].description = "does one better";
  // Only alpha's tool text changed, so one vector is enough. No query answer is queued because the
  // refresh fails before the query would be embedded.
  enqueue_index({{1, 0}});
  auto refresh = plan("quarterly revenue numbers");
  EXPECT_EQ(refresh.fallback_reason,
            "MCP schema index was built with embedding dimension 3 but current schema vector has dimension 2. Rebuild "
            "MCP schema index.");
}

// The fifth server sorts between beta and delta, so it takes the third place by name although it
// is last in the list. A blank request counts as normal and not as a failure, hence no reason.
TEST_F(McpVisibility, ABlankRequestRanksLexicallyWithoutAQueryEmbedding) {
  servers.push_back(server("db-tools", {{"query", "execute"}}));
  enqueue_index({{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}});
  auto result = plan("   ");
  // Every candidate tool scores 0.01: the first three by name, with no note.
  EXPECT_FALSE(result.fallback_reason.has_value()) << *result.fallback_reason;
  EXPECT_EQ(result.visible_servers, (std::set<std::string>{"alpha", "beta", "db-tools"}));
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 1u);  // the index refresh only
}

}  // namespace
}  // namespace ostrel::mcp
