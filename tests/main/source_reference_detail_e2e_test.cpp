// End-to-end: after a chat turn whose answer cites a web-search result, the
// interface asks the real executable, over the bridge, for one source
// marker's details; the reply is read back from the request's evidence card
// index and its stored tool result.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/mcp_http_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

// The search server the user installed, as the server list file keeps it.
void install_search_server(const TempHome& home, const std::string& url) {
  const json input_schema = {{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}};
  // The snapshot holds two names for one tool: the alias is what the scripted model calls, the
  // original name is what the server double offers. A change to one must be matched in the test or
  // in the fixture's tool list.
  const json entry = {
      {"name", "web"},
      {"source", "user"},
      {"enabled", true},
      {"transport", {{"kind", "streamable_http"}, {"url", url}, {"headers", json::object()}}},
      {"tool_snapshots", json::array({{{"alias_name", "mcp_web__web_search"},
                                       {"original_name", "web_search"},
                                       {"description", "Searches the web"},
                                       {"input_schema", input_schema},
                                       {"role", "discovery"}}})},
  };
  write_text(home.user_data_root() / "mcp" / ".state" / "servers.json",
             json{{"servers", {{"web", entry}}}, {"updated_at", nullptr}}.dump());
}

// Runs a chat turn whose model calls a web search on a local MCP server double, then looks up the
// source that the answer cites. The constructor prepares the server and its list entry before
// launching the app; chat drives a turn to its end, and detail_frame fetches a lookup's reply as
// raw text.
class SourceReferenceDetailE2e : public ::testing::Test {
 protected:
  SourceReferenceDetailE2e() {
    search.set_tools(json::parse(R"([{"name": "web_search", "description": "Searches the web",
                                      "inputSchema": {"type": "object", "properties": {"query": {"type": "string"}}}}])"));
    // One result row is enough, so the answer's first marker can only mean this page. The tests
    // compare the address given here with the one in the reply.
    const json rows{{"query", "perovskite"},
                    {"returned_count", 1},
                    {"results", json::array({{{"title", "Perovskite review"},
                                              {"url", "https://news.example.org/perovskite"},
                                              {"snippet", "Efficiency passed 26%."}}})}};
    // The same rows are given twice, as text content and as structured content, so the two forms
    // cannot disagree.
    search.set_call_result(json{{"content", {json{{"type", "text"}, {"text", rows.dump()}}}}, {"structuredContent", rows}});
    // Has to come before the launch below, and after the server double exists, because the file
    // holds the double's address.
    install_search_server(home, search.url());
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home.path(),
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                      {"LLM_API_KEY", "test-key"},
                      {"LLM_CHAT_PROVIDER", "openai"},
                      {"LLM_CHAT_MODEL", "gpt-test"}}});
    client = connect(*app);
  }

  // Runs one turn to its end; answers the "chat:done" content.
  std::string chat(const std::string& request_id, const std::string& session_id, const std::string& text) {
    auto started = client->call("start_chat", {{"request", {{"request_id", request_id},
                                                            {"session_id", session_id},
                                                            {"messages", {{{"role", "user"}, {"content", text}}}}}}});
    // A fatal assertion cannot be used in a function that returns a value, so a refused start is
    // recorded and the loop below still waits, giving "<no ending>" if nothing comes within 60
    // seconds.
    EXPECT_TRUE(started.ok) << started.error;
    for (;;) {
      auto event = client->wait_event("chat:done", 60s);
      if (!event) return "<no ending>";
      if (event->payload.value("request_id", "") == request_id) return event->payload.value("content", "");
    }
  }

  // The call's answer frame as the bridge sent it.
  std::string detail_frame(const OrderedJson& args) {
    // Sends the call and reads the frames by hand instead of using the client's call, because the
    // test checks key order and the way a number is written, which need the reply's own text.
    const std::int64_t id = client->send_call("get_source_reference_detail", args);
    // Other frames, such as events, may arrive before the answer; up to 50 are read and those that
    // do not match are dropped. A frame without an id counts as -1 and so is not taken for the
    // answer.
    for (int i = 0; i < 50; ++i) {
      auto frame = client->read_frame(20s);
      if (!frame) break;
      auto parsed = infra::ordered_json_parse(*frame);
      if (parsed && parsed->value("id", std::int64_t{-1}) == id) return *frame;
    }
    return {};
  }

  // The app and client come last, so they are destroyed before the doubles and the home they
  // depend on.
  TempHome home;
  McpHttpDouble search;
  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(SourceReferenceDetailE2e, ACitedWebSourceIsAnsweredFromTheIndexAndItsStoredUnit) {
  const auto route = LlmRoute::openai_chat_completions;
  // The two replies are used in turn: the first makes the app run the search, the second is the
  // answer written after the search result came back. Swapping them would end the turn with no
  // source to cite.
  model.enqueue(route, model_calls("w1", "mcp_web__web_search", {{"query", "perovskite"}}));
  model.enqueue(route, model_says("Efficiency passed 26% [S1]."));
  const std::string answer = chat("r-cite", "s-cite", "find perovskite work");
  // Fatal, because the lookups below make sense only if the marker survived into the final answer.
  ASSERT_NE(answer.find("[S1]"), std::string::npos) << answer;

  auto folder = client->call("get_session_workspace_path", {{"sessionId", "s-cite"}});
  ASSERT_TRUE(folder.ok) << folder.error;
  const fs::path session_dir = folder.value.get<std::string>();
  const std::string index_text = read_text(session_dir / "source_index" / "r-cite" / "evidence_cards.jsonl");
  // The index keeps one JSON object per line; only the first line is parsed, as the whole text
  // would not be a single JSON value once there are several cards.
  const json index_line = json::parse(index_text.substr(0, index_text.find('\n')));
  const json& card = index_line["card"];
  ASSERT_EQ(card["id"], "S1") << index_text;

  // The marker is passed as "[s1]", in brackets and lower case, while the index holds "S1", so the
  // lookup has to accept the form found in text as well as the plain id.
  const std::string frame =
      detail_frame({{"sessionId", "s-cite"}, {"sourceId", "[s1]"}, {"requestId", "r-cite"}, {"contextText", answer}});
  const OrderedJson reply = OrderedJson::parse(frame);
  ASSERT_EQ(reply["ok"], true) << frame;
  const OrderedJson& detail = reply["value"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : detail.items()) keys.push_back(key);
  const std::vector<std::string> declared{
      "id",           "citation_unit_id", "claim",           "source_type",   "source_id",
      "source_title", "url_or_path",      "locator",         "retrieved_at",  "confidence",
      "patent_id",    "patent_number",    "canonical_url",   "evidence_kind", "artifact_ref",
      "artifact_source", "artifact_locator", "is_intermediate", "related_source_ids", "request_id", "step"};
  // Filters the declared names down to those present. Comparing this with the reply's keys checks
  // two things at once: the order, and that no undeclared key slipped in, since such a key would
  // be missing from this list.
  std::vector<std::string> in_declared_order;
  for (const std::string& key : declared)
    if (detail.contains(key)) in_declared_order.push_back(key);
  EXPECT_EQ(keys, in_declared_order) << frame;
  // Checked in the raw text because a parsed number would hide its spelling: 0.7 kept as a float
  // and widened to a double would be written as 0.699999988 and more digits.
  EXPECT_NE(frame.find(R"("confidence":0.7,)"), std::string::npos) << frame;
  EXPECT_FALSE(detail.contains("related_source_ids"));

  EXPECT_EQ(detail["id"], "S1");
  EXPECT_EQ(detail["claim"], card["claim"]);
  EXPECT_EQ(detail["retrieved_at"], card["retrieved_at"]) << "the index's time, not the time of this call";
  EXPECT_EQ(detail["url_or_path"], "https://news.example.org/perovskite");
  EXPECT_EQ(detail["request_id"], "r-cite");
  // The unit the turn stored for that result.
  const fs::path artifact = session_dir / "tool_results" / detail.value("artifact_ref", "");
  // artifact_ref names a folder below the session's tool_results, so the reply is followed to the
  // files on disk rather than compared with itself.
  const json manifest = json::parse(read_text(artifact / "manifest.json"));
  const json units = json::parse(read_text(artifact / "citation_units.json"));
  // Must stop the test when it fails: units is const, and indexing an empty const array below
  // would be undefined.
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(detail["citation_unit_id"], units[0]["unit_id"]);
  EXPECT_EQ(manifest["request_id"], "r-cite");
  // The index line's step (the step of the answer that cited it) stands over the tool call's.
  EXPECT_EQ(detail["step"], index_line["step"]);

  // Markers that are none, a session without any answer, and a call without its source id.
  for (const char* source : {"S0", "source"}) {
    // A marker that names no source is not an error: the call succeeds and its value is null. That
    // differs from the missing argument further down, where the call itself fails.
    auto none = client->call("get_source_reference_detail",
                             {{"sessionId", "s-cite"}, {"sourceId", source}, {"requestId", "r-cite"}});
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.value.is_null()) << source;
  }
  auto unanswered = client->call("get_source_reference_detail", {{"sessionId", "s-empty"}, {"sourceId", "S1"}});
  ASSERT_TRUE(unanswered.ok) << unanswered.error;
  EXPECT_TRUE(unanswered.value.is_null());
  auto missing = client->call("get_source_reference_detail", {{"sessionId", "s-cite"}, {"requestId", "r-cite"}});
  EXPECT_FALSE(missing.ok);
  // Only the start of the message is fixed here; the reason after the colon is left open.
  EXPECT_TRUE(missing.error.starts_with("invalid args `sourceId` for command `get_source_reference_detail`: "))
      << missing.error;
}

TEST_F(SourceReferenceDetailE2e, LookingUpUnknownSessionsCreatesNoFolder) {
  // Each round uses a new session id, so a lookup that made its folder on demand would leave up to
  // 20 of them behind.
  for (int i = 0; i < 20; ++i) {
    auto none = client->call("get_source_reference_detail",
                             {{"sessionId", "unknown-" + std::to_string(i)}, {"sourceId", "S1"}});
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.value.is_null());
  }
  const fs::path sessions = home.user_data_root() / "sessions";
  std::vector<std::string> made;
  // The sessions folder may not exist at all, which is just as good a result; iterating a missing
  // folder would throw, hence the check.
  if (fs::exists(sessions))
    for (const auto& entry : fs::directory_iterator(sessions)) made.push_back(entry.path().filename().string());
  // The message after the macro is evaluated only when the check fails, and then the list has a
  // first entry, so front() is not reached on an empty list.
  EXPECT_TRUE(made.empty()) << made.front();
}

}  // namespace
}  // namespace ostrel::test
