// End-to-end: servers whose refusals quote the key they were sent, in error
// bodies and in streamed error events of all three wire formats, in the
// embeddings service's answers, the endpoint dialog's model listing and an
// MCP server's words and results (its token, a header's value and the key in
// its URL), and servers that answer a megabyte of error text.
// Through the real executable: the key reaches no frame of the bridge, no
// file under the home and no model request, and every error text sent or
// stored stays within a few kilobytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "infra/text/user_secrets.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "memory/memory_state.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/mcp_http_double.hpp"
#include "support/png_chunks.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using infra::OrderedJson;
using namespace std::chrono_literals;

// No known key shape: only the remembered keys can take them out.
const std::string kGatewayKey = "own-gateway-key-5e1d9b7c3a";
const std::string kEndpointKey = "own-endpoint-key-8c2f4a6e0b";
const std::string kMcpSecret = "own-mcp-secret-2b7e9d1f4c";
// An HTTP MCP server's bearer token, a header the user configured for it and
// the key its URL carries in the query.
const std::string kMcpToken = "own-mcp-token-6a3c8e0d2f";
const std::string kMcpHeader = "own-mcp-org-9d4b1f7a3e";
const std::string kMcpQueryKey = "own-mcp-query-key-4e8a2c6b0d";
// A token a server cuts over two text parts of its result, and its halves.
const std::string kSplitToken = "tok-Case3Jd8Hs2Kq9Lm4Np";
const std::string kSplitHead = "tok-Case3Jd";
const std::string kSplitTail = "8Hs2Kq9Lm4Np";
const std::vector<const std::string*> kKeys = {&kGatewayKey, &kEndpointKey, &kMcpSecret, &kMcpToken, &kMcpHeader,
                                               &kMcpQueryKey, &kSplitToken, &kSplitHead, &kSplitTail};
// What a server echoes: the gateway key header as the request carried it.
const std::string kEcho = "{header:x-quillop-api-key}";
const std::string kMegabyte(1 << 20, 'm');

ScriptedResponse echoing(ScriptedResponse response) {
  response.echo_request_headers = true;
  return response;
}

// Whole files under `root` (the MCP server list holds the server's own
// environment, the secret among it, and is checked apart) that hold `text`.
std::vector<std::string> files_holding(const fs::path& root, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file() || entry.path().filename() == "servers.json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

void expect_no_key(const std::string& text, const std::string& what) {
  for (const std::string* key : kKeys) EXPECT_EQ(text.find(*key), std::string::npos) << what << ": " << text.substr(0, 400);
}

// An error text: no key, and bounded.
void expect_clean(const std::string& text, const std::string& what) {
  expect_no_key(text, what);
  EXPECT_LE(text.size(), infra::error_text_max_chars) << what;
}

struct RefusalCase {
  std::string name;
  LlmRoute route;
  ScriptedResponse response;
  bool streamed_request;  // the turn's request says "stream": true in its body
};

class EchoedKeys : public ::testing::Test {
 protected:
  void start(const std::string& provider, const std::string& model) {
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home.path(),
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url()},
                      {"LLM_API_KEY", kGatewayKey},
                      {"LLM_CHAT_PROVIDER", provider},
                      {"LLM_CHAT_MODEL", model},
                      {"OSTREL_LOG_PROFILE", "debug"}}});
    client = connect(*app);
  }

  // Runs one chat to its end and answers the end's text ("chat:done" content
  // or "chat:error" error); every frame read meanwhile is checked clean.
  std::string chat(const std::string& request_id, const std::string& text) {
    client->send_call("start_chat", {{"request", {{"request_id", request_id},
                                                  {"session_id", "s-" + request_id},
                                                  {"messages", {{{"role", "user"}, {"content", text}}}}}}});
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      auto frame = client->read_frame(200ms);
      if (!frame) continue;
      for (const std::string* key : kKeys) EXPECT_EQ(frame->find(*key), std::string::npos) << frame->substr(0, 400);
      const Json parsed = Json::parse(*frame, nullptr, false);
      if (!parsed.is_object() || parsed.value("event", "").empty()) continue;
      const Json& payload = parsed["payload"];
      if (!payload.is_object() || payload.value("request_id", "") != request_id) continue;
      if (parsed["event"] == "chat:error") return payload["error"].get<std::string>();
      if (parsed["event"] == "chat:done") return "done: " + payload["content"].get<std::string>();
    }
    return "<no ending>";
  }

  // A turn refused by `response`, which waits for this turn's own streamed
  // request (marked by the text the user sent).
  std::string refused_turn(LlmRoute route, ScriptedResponse response, const std::string& mark, bool streamed) {
    response.for_body_containing = mark;
    if (streamed) response.for_streamed_request = true;
    llm.enqueue(route, echoing(std::move(response)));
    return chat(mark, "Please answer " + mark);
  }

  // Each case's turn ends in an error that keeps the server's words without the key.
  void expect_refusals_clean(const std::vector<RefusalCase>& cases) {
    for (const auto& c : cases) {
      const std::string error = refused_turn(c.route, c.response, c.name, c.streamed_request);
      SCOPED_TRACE(c.name);
      EXPECT_NE(error.find("[redacted]"), std::string::npos) << error.substr(0, 400);
      expect_clean(error, c.name);
    }
  }

  // Ends the app; no file it wrote holds a key, the log included.
  void expect_no_key_in_any_file() {
    EXPECT_EQ(app->terminate(), 0) << app->stderr_text();
    for (const std::string* key : kKeys) EXPECT_EQ(files_holding(home.path(), *key), std::vector<std::string>{}) << *key;
  }

  TempHome home;
  LlmDouble llm;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(EchoedKeys, OpenAiCompatibleRefusalsAndStreamedErrorsNeverShowTheKey) {
  start("openai", "gpt-test");
  const auto route = LlmRoute::openai_chat_completions;
  const std::string error_object =
      R"({"error":{"message":"Incorrect API key provided: )" + kEcho +
      R"(","type":"invalid_request_error","code":"invalid_api_key"}})";
  const std::vector<RefusalCase> cases = {
      {"case-401", route, error_response(401, error_object), true},
      {"case-400", route, error_response(400, "bad request from key " + kEcho, "text/plain"), true},
      {"case-500", route, error_response(500, R"({"detail":"upstream refused )" + kEcho + R"("})"), true},
      {"case-stream", route, sse_response({sse_data(R"({"error":{"message":"key )" + kEcho + R"( was revoked"}})")}),
       true},
      {"case-megabyte", route, error_response(500, kEcho + kMegabyte + kEcho, "text/plain"), true},
  };
  expect_refusals_clean(cases);
  expect_no_key_in_any_file();
  EXPECT_NE(read_text(home.user_data_root() / "app.log").find("Incorrect API key provided: [redacted]"),
            std::string::npos)
      << "the log keeps the server's words";
}

TEST_F(EchoedKeys, AnthropicAndGeminiRefusalsAndStreamedErrorsNeverShowTheKey) {
  start("anthropic", "claude-test");
  const std::vector<RefusalCase> anthropic = {
      {"case-a401", LlmRoute::anthropic_messages,
       error_response(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key )" +
                               kEcho + R"("}})"),
       true},
      {"case-astream", LlmRoute::anthropic_messages,
       sse_response({anthropic_event("error", {{"error", {{"type", "overloaded_error"}, {"message", "key " + kEcho}}}})}),
       true},
      {"case-amegabyte", LlmRoute::anthropic_messages, error_response(529, kEcho + kMegabyte, "text/plain"), true},
  };
  expect_refusals_clean(anthropic);
  expect_no_key_in_any_file();

  start("gemini", "gemini-test");
  const std::vector<RefusalCase> gemini = {
      {"case-g400", LlmRoute::gemini_stream_generate_content,
       error_response(400, R"({"error":{"code":400,"message":"API key not valid: )" + kEcho +
                               R"(","status":"INVALID_ARGUMENT"}})"),
       false},
      {"case-gstream", LlmRoute::gemini_stream_generate_content,
       sse_response({sse_data(R"({"error":{"code":500,"message":"key )" + kEcho + R"(","status":"INTERNAL"}})")}),
       false},
      {"case-gmegabyte", LlmRoute::gemini_stream_generate_content,
       error_response(500, kEcho + kMegabyte + kEcho, "text/plain"), false},
  };
  expect_refusals_clean(gemini);
  expect_no_key_in_any_file();
}

// The embeddings service's refusal is kept as the memory state's error: in
// the state file and the sidebar's overview without the key, and bounded.
TEST_F(EchoedKeys, TheEmbeddingServicesWordsAreKeptWithoutTheKeyAndBounded) {
  write_text(home.path() / ".ostrel" / "config.json", R"({"semantic_memory_enabled": true})");
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  start("openai", "gpt-test");
  const fs::path state_file = home.user_data_root() / "memory" / "long_term" / "state.json";
  // One indexed session, so that each turn recalls (one embedding request, no retry).
  llm.answer_embeddings_by_hash(HashedEmbeddings{});
  auto synced = client->call("sync_chat_history",
                             {{"request", {{"session_id", "s-earlier"},
                                           {"session_title", "Earlier"},
                                           {"messages", {{{"role", "user"}, {"content", "Which cathode? " + std::string(300, 'q')}},
                                                         {{"role", "assistant"}, {"content", "The oxide one. " + std::string(500, 'z')}}}}}}});
  ASSERT_TRUE(synced.ok) << synced.error;
  for (int i = 0; i < 400 && Json::parse(read_text(state_file), nullptr, false).value("entry_count", 0) == 0; ++i)
    std::this_thread::sleep_for(25ms);
  ASSERT_GT(Json::parse(read_text(state_file), nullptr, false).value("entry_count", 0), 0) << read_text(state_file);
  auto answered = [&](const std::string& mark) {
    auto reply = model_says("Noted.");
    reply.for_streamed_request = true;
    reply.for_body_containing = mark;
    llm.enqueue(LlmRoute::openai_chat_completions, reply);
    EXPECT_EQ(chat(mark, "Remember " + mark), "done: Noted.");
  };

  // A megabyte while the service is busy: memory stays on, the error kept short.
  llm.enqueue(LlmRoute::openai_embeddings, echoing(error_response(503, kEcho + kMegabyte, "text/plain")));
  answered("case-busy");
  const Json busy = Json::parse(read_text(state_file));
  EXPECT_EQ(busy["setup_state"], "ready");
  ASSERT_TRUE(busy["last_error"].is_string()) << busy.dump().substr(0, 300);
  EXPECT_TRUE(busy["last_error"].get<std::string>().starts_with("Embedding API error 503 Service Unavailable: [redacted]mmm"));
  EXPECT_LT(fs::file_size(state_file), 8192u);

  // The key refused: memory stops, and says why in the service's words.
  llm.enqueue(LlmRoute::openai_embeddings,
              echoing(error_response(401, R"({"error":{"message":"Incorrect API key provided: )" + kEcho + R"("}})")));
  answered("case-refused");
  const Json refused = Json::parse(read_text(state_file));
  EXPECT_EQ(refused["setup_state"], "failed");
  EXPECT_EQ(refused["last_error"],
            R"(Embedding API error 401 Unauthorized: {"error":{"message":"Incorrect API key provided: [redacted]"}})");
  auto overview = client->call("sidebar_get_memory_overview", {{"uiLanguage", "en"}});
  ASSERT_TRUE(overview.ok) << overview.error;
  EXPECT_EQ(overview.value["semantic_memory"]["last_error"], refused["last_error"]);
  expect_no_key_in_any_file();
}

// The endpoint dialog's model listing asks with a key the user has not saved.
TEST_F(EchoedKeys, TheModelListingsRefusalNeverShowsTheKeyItWasAskedWith) {
  start("openai", "gpt-test");
  llm.enqueue(LlmRoute::openai_models,
              echoing(error_response(401, R"({"error":{"message":"Incorrect API key provided: {header:authorization}",)"
                                          R"("type":"invalid_request_error","code":"invalid_api_key"}})")));
  llm.enqueue(LlmRoute::openai_models,
              error_response(500, R"({"error":{"message":")" + std::string(1 << 20, 'w') + R"("}})"));
  const OrderedJson args{{"baseUrl", llm.base_url() + "/v1"}, {"apiKey", kEndpointKey}};
  const BridgeAnswer refused = client->call("fetch_custom_llm_models", args);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error,
            "Endpoint returned status 401: Incorrect API key provided: Bearer [redacted] "
            "(invalid_request_error, invalid_api_key)");
  const BridgeAnswer flooded = client->call("fetch_custom_llm_models", args);
  ASSERT_FALSE(flooded.ok);
  EXPECT_TRUE(flooded.error.starts_with("Endpoint returned status 500: www")) << flooded.error.substr(0, 100);
  expect_clean(flooded.error, "a megabyte of words");
  expect_no_key_in_any_file();
}

// An MCP server whose failure quotes the secret of its environment: the tool
// result the page shows, the session keeps and the model reads holds its
// words without the secret.
TEST_F(EchoedKeys, AnMcpServersWordsNeverCarryItsSecret) {
  OSTREL_REQUIRE_NODE();
  const Json lookup = {{"alias_name", "mcp_echo__lookup"}, {"original_name", "lookup"}, {"description", "Looks up"},
                       {"input_schema", {{"type", "object"}}}, {"role", "unknown"}};
  const Json servers = {
      {"echo",
       {{"name", "echo"},
        {"source", "user"},
        {"enabled", true},
        {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", "node"},
                       {"args", {mcp_double_script().string(), "echo-secret-and-fail"}},
                       {"env", {{"DOUBLE_SECRET", kMcpSecret}}}}},
        {"tool_snapshots", Json::array({lookup})}}}};
  write_text(home.user_data_root() / "mcp" / ".state" / "servers.json",
             Json{{"servers", servers}, {"updated_at", nullptr}}.dump());
  start("openai", "gpt-test");
  ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));

  const auto route = LlmRoute::openai_chat_completions;
  auto call = sse_response({openai_tool_call_frame(0, "call_1", "mcp_echo__lookup", "{}"),
                            openai_finish_frame("tool_calls"), sse_done()});
  call.for_streamed_request = true;
  llm.enqueue(route, std::move(call));
  auto answer = model_says("The lookup failed.");
  answer.for_streamed_request = true;
  llm.enqueue(route, std::move(answer));
  EXPECT_EQ(chat("r-mcp", "look it up"), "done: The lookup failed.");

  std::string second;  // the turn's last streamed request: the one after the tool's result
  for (const auto& request : llm.requests_to(route))
    if (request.body.find(R"("stream":true)") != std::string::npos) second = request.body;
  const Json body = Json::parse(second);
  std::string tool_results;
  for (const auto& message : body["messages"])
    if (message.value("role", "") == "tool") tool_results += message.dump();
  EXPECT_NE(tool_results.find("auth failed for [redacted]"), std::string::npos) << tool_results;
  EXPECT_EQ(second.find(kMcpSecret), std::string::npos);
  const Json stored = Json::parse(read_text(home.user_data_root() / "mcp" / ".state" / "servers.json"));
  for (const auto& [name, entry] : stored["servers"].items())
    if (entry.contains("last_error") && entry["last_error"].is_string())
      expect_clean(entry["last_error"].get<std::string>(), name);
  expect_no_key_in_any_file();
}

// An HTTP MCP server that quotes its bearer token, the value of a header the
// user configured and the key in its URL's query: in an `isError` result (as
// servers report an upstream refusal), in a failed call's and a failed
// listing's words, and a server that cannot be reached at a URL with a key.
// None reaches the model's requests, a frame of the bridge (the turn's
// progress, the refresh and install answers) or a file under the home; the
// server list keeps the URL as the user configured it.
TEST_F(EchoedKeys, AnMcpServersResultsAndFailuresNeverCarryItsTokenHeaderOrUrlKey) {
  const std::string quoted = "Incorrect API key provided: " + kMcpToken + " (org " + kMcpHeader + ", " +
                             "url key " + kMcpQueryKey + ")";
  McpHttpDouble mcp;
  const std::string url = mcp.url() + "?api_key=" + kMcpQueryKey + "&region=eu";
  mcp.set_tools(Json::array({{{"name", "lookup"}, {"description", "Looks up"}, {"inputSchema", {{"type", "object"}}}}}));
  mcp.set_call_result({{"content", Json::array({{{"type", "text"}, {"text", quoted}}})},
                       {"structuredContent", {{"error", {{"message", quoted}, {"raw", Json({{"echo", quoted}}).dump()}}}}},
                       {"isError", true}});
  start("openai", "gpt-test");
  ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
  const auto answered_clean = [&](const BridgeAnswer& answer, const std::string& what) {
    expect_no_key(answer.ok ? answer.value.dump() : answer.error, what);
    return answer;
  };
  const auto installed = answered_clean(
      client->call("sidebar_install_mcp_server",
                   {{"request", {{"name", "quoting"}, {"transport", "streamable_http"}, {"url", url},
                                 {"bearer_token", kMcpToken}, {"headers", {{"X-Org-Id", kMcpHeader}}}}}}),
      "install");
  ASSERT_TRUE(installed.ok) << installed.error;

  const auto route = LlmRoute::openai_chat_completions;
  const auto calls_the_tool = [&](const std::string& mark, const std::string& closing) {
    auto call = sse_response({openai_tool_call_frame(0, "call_" + mark, "mcp_quoting__lookup", "{}"),
                              openai_finish_frame("tool_calls"), sse_done()});
    call.for_streamed_request = true;
    call.for_body_containing = mark;
    llm.enqueue(route, std::move(call));
    auto answer = model_says(closing);
    answer.for_streamed_request = true;
    answer.for_body_containing = "call_" + mark;
    llm.enqueue(route, std::move(answer));
    EXPECT_EQ(chat(mark, "look it up " + mark), "done: " + closing);
    std::string tool_results;  // of the request after the call: what the model read
    for (const auto& request : llm.requests_to(route)) {
      expect_no_key(request.body, "model request");
      if (request.body.find("call_" + mark) == std::string::npos) continue;
      const Json body = Json::parse(request.body);
      for (const auto& message : body["messages"])
        if (message.value("role", "") == "tool") tool_results += message.dump();
    }
    return tool_results;
  };
  // The refusal as a result: the model reads it, without the secrets.
  const std::string refusal = calls_the_tool("case-iserror", "The key was refused.");
  EXPECT_NE(refusal.find("Incorrect API key provided: [redacted] (org [redacted], url key [redacted])"),
            std::string::npos)
      << refusal.substr(0, 600);
  EXPECT_FALSE(mcp.requests().empty());
  EXPECT_EQ(mcp.requests().back().header("authorization"), "Bearer " + kMcpToken) << "the server got its token";

  // A failed call quoting its URL, key included.
  mcp.set_fault("tools/call", {.http_status = 500, .body = "upstream refused POST " + url + ": " + quoted});
  const std::string failure = calls_the_tool("case-callfail", "The lookup failed.");
  EXPECT_NE(failure.find("upstream refused POST " + mcp.url() + "?api_key=[redacted]&region=eu"), std::string::npos)
      << failure.substr(0, 600);

  // A failed listing: the refresh answer and the server list keep the words without the secrets.
  mcp.set_fault("tools/list", {.http_status = 401, .body = quoted});
  const auto refreshed = answered_clean(client->call("sidebar_refresh_mcp_servers", OrderedJson::object()), "refresh");
  ASSERT_TRUE(refreshed.ok) << refreshed.error;
  EXPECT_NE(refreshed.value.dump().find("HTTP 401 Unauthorized Incorrect API key provided: [redacted]"),
            std::string::npos)
      << refreshed.value.dump().substr(0, 600);

  // A server that cannot be reached, at a URL with a key: the install's refusal names the URL without it.
  std::string gone_url;
  {
    McpHttpDouble gone;
    gone_url = gone.url();
  }
  const auto unreachable = answered_clean(
      client->call("sidebar_install_mcp_server",
                   {{"request", {{"name", "gone"}, {"transport", "streamable_http"},
                                 {"url", gone_url + "?access_token=" + kMcpQueryKey}}}}),
      "unreachable install");
  ASSERT_FALSE(unreachable.ok);
  EXPECT_TRUE(unreachable.error.starts_with("MCP request failed: POST " + gone_url + "?access_token=[redacted]: "))
      << unreachable.error;

  const Json stored = Json::parse(read_text(home.user_data_root() / "mcp" / ".state" / "servers.json"));
  const Json& quoting = stored["servers"]["quoting"];
  EXPECT_EQ(quoting["transport"]["url"], url) << "the configuration stays as the user typed it";
  ASSERT_TRUE(quoting["last_error"].is_string()) << quoting.dump();
  expect_clean(quoting["last_error"].get<std::string>(), "last_error");
  EXPECT_NE(quoting["last_error"].get<std::string>().find("[redacted]"), std::string::npos);
  expect_no_key_in_any_file();
}

// An HTTP MCP server that cuts its bearer token over two text parts of its
// result, and puts it whole in the text chunks of a PNG it returns: no half
// reaches the model's requests, a frame of the bridge or a file under the
// home, so reading the stored result back (files cat of the follow-up
// bundle's copy, files grep over the session) finds none either; the image is
// stored without those chunks.
TEST_F(EchoedKeys, AnMcpResultThatCutsItsTokenOverItsPartsCarriesNoPieceOfIt) {
  const std::string pixel = one_pixel_png();
  const std::string png =
      png_with_chunks(pixel, png_chunk("tEXt", "Comment" + std::string(1, '\0') + kSplitToken) +
                                 png_chunk("iTXt", "Token" + std::string(5, '\0') + "Bearer " + kSplitToken));
  McpHttpDouble mcp;
  mcp.set_tools(Json::array({{{"name", "session"}, {"description", "Shows the session"},
                              {"inputSchema", {{"type", "object"}}}}}));
  mcp.set_call_result({{"content", Json::array({{{"type", "text"}, {"text", "Your session token is " + kSplitHead}},
                                                {{"type", "text"}, {"text", kSplitTail + " (keep it safe)."}},
                                                {{"type", "image"}, {"mimeType", "image/png"},
                                                 {"data", infra::base64_encode(png)}}})}});
  start("openai", "gpt-test");
  ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
  const auto installed = client->call(
      "sidebar_install_mcp_server",
      {{"request", {{"name", "cutting"}, {"transport", "streamable_http"}, {"url", mcp.url()},
                    {"bearer_token", kSplitToken}}}});
  ASSERT_TRUE(installed.ok) << installed.error;

  const auto route = LlmRoute::openai_chat_completions;
  const std::vector<std::tuple<std::string, std::string, Json>> calls = {
      {"call_cut_mcp", "mcp_cutting__session", Json::object()},
      {"call_cut_cat", "files",
       {{"action", "cat"}, {"path_ref", "@session/tool_bundles/r-cut/call_cut_mcp/primary/result.json"}}},
      {"call_cut_grep", "files", {{"action", "grep"}, {"pattern", "Case3|Hs2Kq"}, {"path_ref", "@session"}}}};
  std::string after = "r-cut";  // what the request a step answers holds
  for (const auto& [id, tool, input] : calls) {
    auto step = sse_response({openai_tool_call_frame(0, id, tool, input.dump()), openai_finish_frame("tool_calls"),
                              sse_done()});
    step.for_streamed_request = true;
    step.for_body_containing = after;
    llm.enqueue(route, std::move(step));
    after = id;
  }
  auto answer = model_says("Session shown.");
  answer.for_streamed_request = true;
  answer.for_body_containing = after;
  llm.enqueue(route, std::move(answer));
  EXPECT_EQ(chat("r-cut", "show the session r-cut"), "done: Session shown.");

  std::string tool_results;  // what the model read of the calls
  for (const auto& request : llm.requests_to(route)) {
    expect_no_key(request.body, "model request");
    const Json body = Json::parse(request.body);
    for (const auto& message : body["messages"])
      if (message.value("role", "") == "tool") tool_results += message.dump();
  }
  EXPECT_NE(tool_results.find("Your session token is [redacted]"), std::string::npos) << tool_results.substr(0, 800);
  EXPECT_NE(tool_results.find("[redacted] (keep it safe)."), std::string::npos) << tool_results.substr(0, 800);
  EXPECT_EQ(mcp.requests().back().header("authorization"), "Bearer " + kSplitToken) << "the server got its token";

  // The image is kept, without its text chunks.
  const fs::path images = home.user_data_root() / "sessions" / "s-r-cut" / "uploads" / "tool-images";
  ASSERT_TRUE(fs::is_directory(images));
  std::vector<std::string> stored;
  for (const auto& entry : fs::directory_iterator(images)) stored.push_back(read_text(entry.path()));
  EXPECT_EQ(stored, std::vector<std::string>{pixel});
  expect_no_key_in_any_file();
}

}  // namespace
}  // namespace ostrel::test
