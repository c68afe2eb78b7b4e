// Which of the user's MCP servers a chat turn shows the model: up to three
// candidates are all shown without a word to the embedding service; from four
// on, the turn ranks them by the embedded request against the schema index
// and offers only the best three servers' tools; when the embedding service
// fails, the turn still runs on the lexical ranking and says it fell back,
// after one attempt that waits a few seconds at most.
// Against loopback streamable-HTTP MCP servers and the loopback model and
// embedding service, which gives every server's tools and the request fixed
// vectors so each score is known.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "mcp/connections/mcp_session_connections.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_refresh.hpp"
#include "support/mcp_http_double.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using test::HashedEmbeddings;
using test::LlmRoute;

constexpr const char* ledger_request = "summarise the quarterly ledger";

// The MCP tools offered in a model request.
std::set<std::string> mcp_tools_offered_in(const std::string& body) {
  std::set<std::string> names;
  const Json request = Json::parse(body);
  for (const Json& tool : request["tools"]) {
    std::string name = tool["function"]["name"];
    if (name.starts_with("mcp_")) names.insert(name);
  }
  return names;
}

std::size_t occurrences_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class McpVisibilityTurn : public test_support::TurnTest {
 protected:
  McpVisibilityTurn() {
    // An index refresh an earlier test started runs with this test's
    // environment and logs into this test's log: the counts below are this
    // test's own only once those have ended.
    EXPECT_TRUE(mcp::wait_for_background_mcp_schema_index_refreshes(infra::deadline_after(std::chrono::minutes(1))));
    log_start = logged.log().size();
    *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>());
    home.set_env("LLM_EMBEDDING_MODEL", "embed-turn");
    mcp::close_all_mcp_connections();
  }
  ~McpVisibilityTurn() override { mcp::close_all_mcp_connections(); }

  // What this test logged.
  std::string log() const { return logged.log().substr(log_start); }

  // One server with one tool whose texts share no word with the request.
  void install(const std::string& name) {
    auto& server = servers.emplace_back(std::make_unique<test::McpHttpDouble>());
    server->set_server_name(name);
    server->set_tools(Json::parse(R"([{"name": "open", "description": "Opens an entry",
                                       "inputSchema": {"type": "object", "properties": {"id": {"type": "string"}}}}])"));
    auto manager = mcp::McpServerManager::create();
    ASSERT_TRUE(manager) << manager.error();
    auto installed = manager->install_server_with_app(
        {.name = name, .transport = mcp::McpStreamableHttpInstall{.url = server->url()}}, {}, {});
    ASSERT_TRUE(installed) << installed.error();
    // Every install refreshes the index in the background; the test goes on
    // once that refresh has ended, so none embeds while a turn is counted.
    ASSERT_TRUE(mcp::wait_for_background_mcp_schema_index_refreshes(infra::deadline_after(std::chrono::minutes(1))))
        << log();
  }

  std::size_t embedding_requests() const { return llm_double.requests_to(LlmRoute::openai_embeddings).size(); }
  Json last_visibility_event() const {
    auto events = logged.events("mcp.visibility");
    return events.empty() ? Json() : events.back();
  }
  std::set<std::string> tools_of(std::initializer_list<const char*> names) const {
    std::set<std::string> aliases;
    for (const char* name : names) aliases.insert(std::string("mcp_") + name + "__open");
    return aliases;
  }

  std::vector<std::unique_ptr<test::McpHttpDouble>> servers;
  std::size_t log_start = 0;
};

TEST_F(McpVisibilityTurn, FromFourCandidatesTheTurnOffersTheThreeServersClosestToTheRequest) {
  // Cosine to the request: ember 1, dune 0.8, borealis 0.6, atlas and cobalt 0;
  // by name alone the first three would be atlas, borealis and cobalt.
  llm_double.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 3,
                                                        .fixed = {{ledger_request, {1, 0, 0}},
                                                                  {"server: atlas ", {0, 1, 0}},
                                                                  {"server: borealis ", {0.6f, 0.8f, 0}},
                                                                  {"server: cobalt ", {0, 0, 1}},
                                                                  {"server: dune ", {0.8f, 0.6f, 0}},
                                                                  {"server: ember ", {1, 0, 0}}}});
  for (const char* name : {"atlas", "borealis", "cobalt"}) install(name);

  // Three candidates: all shown, nothing embedded for the turn.
  auto before = embedding_requests();
  answer("Done.");
  auto first = run(request_saying(ledger_request), "r1");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(embedding_requests(), before);
  EXPECT_EQ(mcp_tools_offered_in(model_requests().back().body), tools_of({"atlas", "borealis", "cobalt"}));
  EXPECT_EQ(last_visibility_event()["semantic_candidate_servers"], 3);
  EXPECT_EQ(last_visibility_event()["fallback"], false);

  for (const char* name : {"dune", "ember"}) install(name);

  // Five candidates: the index is already up to date, so the turn embeds its
  // request alone, once.
  before = embedding_requests();
  answer("Done.");
  // A session of its own, so no mission routing of a second request asks the model first.
  auto in_new_session = request_saying(ledger_request);
  in_new_session.session_id = "s2";
  auto second = run(in_new_session, "r2");
  ASSERT_TRUE(second) << second.error();
  const auto requests = llm_double.requests_to(LlmRoute::openai_embeddings);
  ASSERT_EQ(requests.size(), before + 1);
  const Json input = Json::parse(requests.back().body)["input"];
  ASSERT_EQ(input.size(), 1u);
  EXPECT_TRUE(input[0].get<std::string>().starts_with(ledger_request)) << input.dump();

  EXPECT_EQ(mcp_tools_offered_in(model_requests().back().body), tools_of({"borealis", "dune", "ember"}));
  const Json event = last_visibility_event();
  EXPECT_EQ(event["request_id"], "r2");
  EXPECT_EQ(event["active_servers"], 5);
  EXPECT_EQ(event["always_visible_servers"], 0);
  EXPECT_EQ(event["semantic_candidate_servers"], 5);
  EXPECT_EQ(event["semantic_visible_servers"], 3);
  EXPECT_EQ(event["visible_servers"], 3);
  EXPECT_EQ(event["visible_tools"], 3);
  EXPECT_EQ(event["fallback"], false);
  EXPECT_EQ(done_events().back()["content"], "Done.");
}

TEST_F(McpVisibilityTurn, AFailingEmbeddingServiceLeavesTheTurnOnTheLexicalRanking) {
  llm_double.answer_embeddings_by_hash(HashedEmbeddings{.fault = HashedEmbeddings::Fault::error_status});
  for (const char* name : {"atlas", "borealis", "cobalt", "dune", "ember"}) install(name);
  EXPECT_EQ(occurrences_of(log(), "[mcp-schema-index] refresh skipped"), 5u) << log();

  answer("Done.");
  const auto before = embedding_requests();
  auto result = run(request_saying(ledger_request));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(done_events().back()["content"], "Done.");
  // The turn's own index refresh asks once and gives up.
  EXPECT_EQ(embedding_requests(), before + 1);
  // No tool shares a word with the request: the first three by name.
  EXPECT_EQ(mcp_tools_offered_in(model_requests().back().body), tools_of({"atlas", "borealis", "cobalt"}));
  const Json event = last_visibility_event();
  EXPECT_EQ(event["semantic_candidate_servers"], 5);
  EXPECT_EQ(event["semantic_visible_servers"], 3);
  EXPECT_EQ(event["fallback"], true);
  EXPECT_NE(log().find("[mcp-visibility] request=r1 active_servers=5"), std::string::npos);
}

// With the index up to date, the embedding service turns busy, then silent:
// each turn asks for its query vector once, sends its chat request within
// the ranking's time limit and offers the servers by the lexical ranking.
TEST_F(McpVisibilityTurn, AnEmbeddingServiceThatIsBusyOrSilentHoldsTheTurnOnlyForOneBoundedAttempt) {
  llm_double.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 3});
  for (const char* name : {"atlas", "borealis", "cobalt", "dune", "ember"}) install(name);
  llm_double.answer_embeddings_by_hash(std::nullopt);
  test::ScriptedResponse silent = test::json_response(R"({"data":[{"index":0,"embedding":[1,0,0]}]})");
  silent.stall_before_head = true;
  const std::vector<std::pair<std::string, test::ScriptedResponse>> cases{
      {"busy", test::error_response(503, "loading model")}, {"silent", silent}};
  for (const auto& [what, embedding_answer] : cases) {
    llm_double.enqueue(LlmRoute::openai_embeddings, embedding_answer);
    answer("Done.");
    const auto before = embedding_requests();
    const auto chat_requests = model_requests().size();
    auto request = request_saying(ledger_request);
    request.session_id = "s-" + what;
    auto result = run(request, "r-" + what);
    llm_double.release_stalls();
    ASSERT_TRUE(result) << what << ": " << result.error();
    EXPECT_EQ(embedding_requests(), before + 1) << what;
    ASSERT_EQ(model_requests().size(), chat_requests + 1) << what;
    EXPECT_EQ(mcp_tools_offered_in(model_requests().back().body), tools_of({"atlas", "borealis", "cobalt"})) << what;
    EXPECT_EQ(last_visibility_event()["request_id"], "r-" + what);
    EXPECT_EQ(last_visibility_event()["fallback"], true) << what;
    EXPECT_EQ(done_events().back()["content"], "Done.") << what;
  }
  EXPECT_EQ(log().find("retrying attempt"), std::string::npos) << log();
}

}  // namespace
}  // namespace ostrel::chat
