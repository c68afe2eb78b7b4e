// MCP servers, over stdio and streamable HTTP, answering a tool call with one
// text far past the ordinary, through the real program run as an ordinary
// user:
//   - JSON nested far past what any reader takes (arrays in arrays 200,000
//     deep, objects in objects 20,000 and 50,000 deep): each call's result
//     reaches the model as text and says why it was not read as JSON, and the
//     stored follow-up files stay near the size of what the server sent;
//   - a text of 30 MiB: held once, the model and the page are sent bounded
//     views, and the stored result and its follow-up file hold it exactly.
// The core's peak memory stays within its bound, and it still answers afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mcp/mcp_test_paths.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/mcp_http_double.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/shown_result.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

// Nested texts of a few hundred kilobytes stay far below it.
constexpr std::uint64_t kNestedBound = 160ull << 20;
constexpr std::uint64_t kLargeTextBytes = 30ull << 20;

struct Nesting {
  std::string shape;  // "arrays" or "objects"
  int depth = 0;
};
const std::vector<Nesting> kNestings = {{"arrays", 200'000}, {"objects", 20'000}, {"objects", 50'000}};

std::string nested_text(const Nesting& nesting) {
  if (nesting.shape == "arrays") return std::string(nesting.depth, '[') + std::string(nesting.depth, ']');
  std::string text;
  for (int i = 1; i < nesting.depth; ++i) text += R"({"a":)";
  return text + "{}" + std::string(nesting.depth - 1, '}');
}

// What the stdio double's "large" answers: lines of 64 bytes, `bytes` in all.
std::string large_text(std::uint64_t bytes) {
  std::string text;
  text.reserve(bytes);
  std::string line;
  for (std::uint64_t at = 0; at < bytes; at += 64) {
    line = "line " + std::to_string(at / 64 + 1) + " of the large result ";
    line.resize(63, '.');
    text += line;
    text += '\n';
  }
  return text;
}

ScriptedResponse for_stream(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

class OutsizedMcpReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    OSTREL_REQUIRE_NODE();
    const json schema = {{"type", "object"}};
    const json tools = json::array(
        {{{"alias_name", "mcp_outsized__nested"}, {"original_name", "nested"}, {"description", "Answers nested JSON"},
          {"input_schema", schema}, {"role", "unknown"}},
         {{"alias_name", "mcp_outsized__large"}, {"original_name", "large"}, {"description", "Answers a large text"},
          {"input_schema", schema}, {"role", "unknown"}}});
    write_text(home.user_data_root() / "mcp" / ".state" / "servers.json",
               json{{"servers",
                     {{"outsized",
                       {{"name", "outsized"},
                        {"source", "user"},
                        {"enabled", true},
                        {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", "node"},
                                       {"args", {mcp_double_script().string(), "outsized-text"}}}},
                        {"tool_snapshots", tools}}}}},
                    {"updated_at", nullptr}}
                   .dump());
    http.set_tools(json::array({{{"name", "answer"}, {"description", "Answers"}, {"inputSchema", schema}}}));
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(),
                                                             .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                                           {"LLM_API_KEY", "test-key"},
                                                                           {"LLM_CHAT_PROVIDER", "openai"},
                                                                           {"LLM_CHAT_MODEL", "gpt-test"},
                                                                           {"OSTREL_LOG_PROFILE", "debug"}},
                                                             .user = ordinary_user()});
    client = connect(*app);
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
    auto installed = client->call("sidebar_install_mcp_server",
                                  {{"request", {{"name", "outsizedhttp"}, {"transport", "streamable_http"}, {"url", http.url()}}}});
    ASSERT_TRUE(installed.ok) << installed.error;
  }

  // What the model was sent back for one call, and what the page was shown of it.
  struct Call {
    std::string sent;
    OrderedJson shown;
  };

  // A turn that makes one call and answers.
  Call one_call_turn(const std::string& id, const std::string& tool, const json& input) {
    model.enqueue(LlmRoute::openai_chat_completions, for_stream(model_calls(id, tool, input)));
    model.enqueue(LlmRoute::openai_chat_completions, for_stream(model_says("Done.")));
    auto started = client->call("start_chat", {{"request", {{"request_id", "r-" + id},
                                                            {"session_id", "s1"},
                                                            {"permission_mode", "full_access"},
                                                            {"messages", {{{"role", "user"}, {"content", "go"}}}}}}});
    EXPECT_TRUE(started.ok) << started.error;
    std::string content = "<no ending>";
    for (auto done = client->wait_event("chat:done", 120s); done; done = client->wait_event("chat:done", 120s)) {
      if (done->payload.value("request_id", "") != "r-" + id) continue;
      content = done->payload.value("content", "");
      break;
    }
    EXPECT_EQ(content, "Done.") << app->stderr_text().substr(0, 4000);
    Call call;
    for (auto event = client->wait_event("chat:progress", 1s); event; event = client->wait_event("chat:progress", 1s)) {
      const OrderedJson& progress = event->payload["progress"];
      if (progress.value("status", "") == "completed" && progress.value("toolCallId", "") == id)
        call.shown = progress["result"];
    }
    for (const RecordedRequest& request : model.requests()) {
      if (request.body.find("\"tool_call_id\":\"" + id + "\"") == std::string::npos) continue;
      const json sent = json::parse(request.body, nullptr, false);
      if (!sent.is_object() || !sent.contains("messages")) continue;
      for (const json& message : sent["messages"])
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == id)
          call.sent = message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
    }
    return call;
  }

  // The call to the stdio server's `tool`, or the HTTP server's answer of `result`.
  Call call_over(const std::string& transport, const std::string& id, const std::string& tool, const json& input,
                 const std::string& text) {
    if (transport == "stdio") return one_call_turn(id, "mcp_outsized__" + tool, input);
    http.set_call_result({{"content", json::array({{{"type", "text"}, {"text", text}}})}});
    return one_call_turn(id, "mcp_outsizedhttp__answer", json::object());
  }

  std::uint64_t peak_within(std::uint64_t bound) {
    const auto peak = peak_resident_bytes(app->pid());
    EXPECT_TRUE(peak);
    EXPECT_LT(peak.value_or(UINT64_MAX), bound) << "peak resident memory " << (peak.value_or(0) >> 20) << " MiB";
    return peak.value_or(0);
  }

  // A 30 MiB text over `transport`, in a core that has done nothing else.
  void large_text_is_held_once(const std::string& transport) {
    const std::string text = large_text(kLargeTextBytes);
    const std::string id = "c_large_" + transport;
    const Call call = call_over(transport, id, "large", {{"bytes", kLargeTextBytes}}, text);
    std::cout << "[outsized MCP replies] the core's peak after a 30 MiB text over " << transport << ": "
              << (peak_within(core_memory_bound_bytes) >> 20) << " MiB\n";

    // The model: a bounded view of the text.
    ASSERT_FALSE(call.sent.empty()) << "the model was sent the call's result";
    EXPECT_LT(call.sent.size(), 64u << 10);
    EXPECT_NE(call.sent.find("line 1 of the large result"), std::string::npos) << call.sent.substr(0, 2000);
    const std::string artifact = "tr_r-" + id + "_1_" + id;
    EXPECT_NE(call.sent.find(artifact), std::string::npos) << "the model is told where the whole text is";

    // The page: a bounded view that names the stored result.
    ASSERT_FALSE(call.shown.is_null());
    EXPECT_LT(call.shown.dump().size(), tools::shown_result_max_bytes + (4u << 10));
    EXPECT_EQ(call.shown["result_cut"].value("artifact_ref", ""), artifact) << call.shown.dump().substr(0, 2000);
    EXPECT_GT(call.shown["result_cut"].value("result_bytes", 0u), kLargeTextBytes);

    // The stored result and its follow-up bundle hold the text byte for byte.
    const fs::path session = home.user_data_root() / "sessions/s1";
    const json wire = json::parse(read_text(session / "tool_results" / artifact / "wire_result.json"));
    EXPECT_TRUE(wire["content"][0].value("text", "") == text) << wire.dump().substr(0, 2000);
    const json primary = json::parse(read_text(session / "tool_bundles" / ("r-" + id) / id / "primary/result.json"));
    EXPECT_TRUE(primary.value("text", "") == text.substr(0, text.size() - 1))
        << "the text without its last line end: " << primary.dump().substr(0, 2000);
    EXPECT_TRUE(connect(*app)->call("get_running_requests", OrderedJson::object(), 10s).ok) << "the core still answers";
  }

  TempHome home;
  LlmDouble model;
  McpHttpDouble http;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(OutsizedMcpReplies, NestingPastTheReadersBoundsIsKeptAsTextAndTheCoreStaysWithinItsMemory) {
  for (const Nesting& nesting : kNestings) {
    const std::string text = nested_text(nesting);
    for (const std::string transport : {"stdio", "http"}) {
      const std::string id = "c_" + transport + "_" + nesting.shape + "_" + std::to_string(nesting.depth);
      SCOPED_TRACE(id);
      const std::string said =
          call_over(transport, id, "nested", {{"shape", nesting.shape}, {"depth", nesting.depth}}, text).sent;
      ASSERT_FALSE(said.empty()) << "the model was sent the call's result";
      EXPECT_NE(said.find("was not read as JSON"), std::string::npos) << said.substr(0, 2000);
      EXPECT_NE(said.find("nested deeper than 448 levels"), std::string::npos) << said.substr(0, 2000);
      // What the session keeps of the call stays near the size of what the server sent.
      const fs::path bundle = home.user_data_root() / "sessions/s1/tool_bundles" / ("r-" + id) / id;
      std::uintmax_t stored = 0;
      if (fs::is_directory(bundle))
        for (const auto& entry : fs::recursive_directory_iterator(bundle))
          if (entry.is_regular_file()) stored += entry.file_size();
      EXPECT_LT(stored, 8 * text.size() + (64u << 10)) << "bytes stored under " << bundle;
      peak_within(kNestedBound);
    }
  }
  EXPECT_TRUE(connect(*app)->call("get_running_requests", OrderedJson::object(), 10s).ok) << "the core still answers";
}

TEST_F(OutsizedMcpReplies, A30MiBTextOverStdioIsHeldOnceAndStoredExactly) { large_text_is_held_once("stdio"); }

TEST_F(OutsizedMcpReplies, A30MiBTextOverHttpIsHeldOnceAndStoredExactly) { large_text_is_held_once("http"); }

}  // namespace
}  // namespace ostrel::test
