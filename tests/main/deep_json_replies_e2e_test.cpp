// MCP servers, over stdio and streamable HTTP, answering a tool call with one
// text that holds JSON nested far past what any reader takes: arrays in
// arrays 200,000 deep, objects in objects 20,000 and 50,000 deep. Through the
// real program run as an ordinary user: each call's result reaches the model
// as text and says why it was not read as JSON, the stored follow-up files
// stay near the size of what the server sent, the core's peak memory stays
// well within its bound, and it still answers afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

// Well within the core's memory bound of 256 MiB: a correctness bound, not a measure.
constexpr std::uint64_t kMemoryBound = 160ull << 20;

struct Nesting {
  std::string shape;  // "arrays" or "objects"
  int depth = 0;
};
// All three lie far past the 448 levels the notice names. The texts stay small all the same:
// 400,000 bytes for the arrays, 119,996 and 299,996 for the objects, so depth and not size is what
// strains the core.
const std::vector<Nesting> kNestings = {{"arrays", 200'000}, {"objects", 20'000}, {"objects", 50'000}};

// The innermost {} counts as a level, so the object loop adds depth - 1 wrappers: depth 3 gives
// {"a":{"a":{}}}. Any shape other than "arrays" is built as objects, and these need a depth of at
// least 1, since depth - 1 closing braces are appended.
std::string nested_text(const Nesting& nesting) {
  if (nesting.shape == "arrays") return std::string(nesting.depth, '[') + std::string(nesting.depth, ']');
  std::string text;
  for (int i = 1; i < nesting.depth; ++i) text += R"({"a":)";
  return text + "{}" + std::string(nesting.depth - 1, '}');
}

// One id per case, such as c_stdio_arrays_200000. It must be unique because the turns share one
// session and one model double: it picks out the request, the tool message and the bundle folder.
std::string call_id(const std::string& transport, const Nesting& nesting) {
  return "c_" + transport + "_" + nesting.shape + "_" + std::to_string(nesting.depth);
}

ScriptedResponse streamed(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

class DeepJsonReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    OSTREL_REQUIRE_NODE();
    const json nested = {{"alias_name", "mcp_deep__nested"}, {"original_name", "nested"},
                         {"description", "Answers nested JSON"}, {"input_schema", {{"type", "object"}}},
                         {"role", "unknown"}};
    // Written before the program starts, so that the stdio server is already configured at
    // startup. The HTTP server takes the other way in and is installed through the bridge below.
    write_text(home.user_data_root() / "mcp" / ".state" / "servers.json",
               json{{"servers",
                     {{"deep",
                       {{"name", "deep"},
                        {"source", "user"},
                        {"enabled", true},
                        {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", "node"},
                                       {"args", {mcp_double_script().string(), "deep-json"}}}},
                        {"tool_snapshots", json::array({nested})}}}}},
                    {"updated_at", nullptr}}
                   .dump());
    http.set_tools(json::array({{{"name", "nested"}, {"description", "Answers nested JSON"},
                                 {"inputSchema", {{"type", "object"}}}}}));
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(),
                                                             .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                                           {"LLM_API_KEY", "test-key"},
                                                                           {"LLM_CHAT_PROVIDER", "openai"},
                                                                           {"LLM_CHAT_MODEL", "gpt-test"},
                                                                           {"OSTREL_LOG_PROFILE", "debug"}},
                                                             .user = ordinary_user()});
    client = connect(*app);
    // The startup probes have to be over before another server is installed, so that the two do
    // not overlap.
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
    auto installed = client->call("sidebar_install_mcp_server",
                                  {{"request", {{"name", "deephttp"}, {"transport", "streamable_http"}, {"url", http.url()}}}});
    ASSERT_TRUE(installed.ok) << installed.error;
  }

  // A turn that makes one call and answers; the text the model was sent back for it.
  std::string one_call_turn(const std::string& id, const std::string& tool, const json& input) {
    // Both replies are queued before the turn starts: the first makes the model call the tool, the
    // second ends the turn once the result has been sent back.
    model.enqueue(LlmRoute::openai_chat_completions, streamed(model_calls(id, tool, input)));
    model.enqueue(LlmRoute::openai_chat_completions, streamed(model_says("Done.")));
    auto started = client->call("start_chat", {{"request", {{"request_id", "r-" + id},
                                                            {"session_id", "s1"},
                                                            {"permission_mode", "full_access"},
                                                            {"messages", {{{"role", "user"}, {"content", "go"}}}}}}});
    EXPECT_TRUE(started.ok) << started.error;
    std::string content = "<no ending>";
    // Endings of other requests are skipped, and each wait gets a fresh 120 seconds. If none
    // arrives in time the loop ends and the placeholder text makes the check below fail.
    for (auto done = client->wait_event("chat:done", 120s); done; done = client->wait_event("chat:done", 120s)) {
      if (done->payload.value("request_id", "") != "r-" + id) continue;
      content = done->payload.value("content", "");
      break;
    }
    EXPECT_EQ(content, "Done.") << app->stderr_text().substr(0, 4000);
    std::string said;
    for (const RecordedRequest& request : model.requests()) {
      // A cheap text search spares parsing every recorded request, which may carry large results.
      // It relies on the body being compact, with no space after the colon.
      if (request.body.find("\"tool_call_id\":\"" + id + "\"") == std::string::npos) continue;
      // Parsing without exceptions turns a malformed body into a discarded value, which is not an
      // object and is skipped on the next line.
      const json sent = json::parse(request.body, nullptr, false);
      if (!sent.is_object() || !sent.contains("messages")) continue;
      for (const json& message : sent["messages"])
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == id)
          said = message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
    }
    // The last matching request wins. Empty when no request carried a result for this id, which
    // the caller checks for.
    return said;
  }

  // Members are destroyed in reverse order: the client and the program go before the doubles they
  // talk to and the home folder they use.
  TempHome home;
  LlmDouble model;
  McpHttpDouble http;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(DeepJsonReplies, NestingPastTheReadersBoundsIsKeptAsTextAndTheCoreStaysWithinItsMemory) {
  // Three nestings over two transports make six turns in one program and one session, so the peak
  // memory read after each turn also covers the turns before it.
  for (const Nesting& nesting : kNestings) {
    const std::string text = nested_text(nesting);
    for (const std::string transport : {"stdio", "http"}) {
      const std::string id = call_id(transport, nesting);
      SCOPED_TRACE(id);
      std::string said;
      if (transport == "stdio") {
        // The stdio server builds the nesting itself from these arguments; the local text then
        // only gives the size to compare with.
        said = one_call_turn(id, "mcp_deep__nested", {{"shape", nesting.shape}, {"depth", nesting.depth}});
      } else {
        // The HTTP double sends the prepared text as it is, so its answer has to be replaced
        // before each turn.
        http.set_call_result({{"content", json::array({{{"type", "text"}, {"text", text}}})}});
        said = one_call_turn(id, "mcp_deephttp__nested", json::object());
      }
      ASSERT_FALSE(said.empty()) << "the model was sent the call's result";
      EXPECT_NE(said.find("was not read as JSON"), std::string::npos) << said.substr(0, 2000);
      EXPECT_NE(said.find("nested deeper than 448 levels"), std::string::npos) << said.substr(0, 2000);
      // What the session keeps of the call stays near the size of what the server sent.
      const fs::path bundle = home.user_data_root() / "sessions/s1/tool_bundles" / ("r-" + id) / id;
      std::uintmax_t stored = 0;
      if (fs::is_directory(bundle))
        for (const auto& entry : fs::recursive_directory_iterator(bundle))
          if (entry.is_regular_file()) stored += entry.file_size();
      // For 20,000 objects the limit is 8 * 119,996 + 65,536 = 1,025,504 bytes. Linear overhead
      // such as escaping fits in it, while output indented by two spaces per level would grow with
      // the square of the depth, to some 800 MB here.
      EXPECT_LT(stored, 8 * text.size() + (64u << 10)) << "bytes stored under " << bundle;
      const auto peak = peak_resident_bytes(app->pid());
      ASSERT_TRUE(peak);
      EXPECT_LT(*peak, kMemoryBound) << "peak resident memory " << (*peak >> 20) << " MiB";
    }
  }
  // A new connection shows that the core still accepts clients, not only that the old one is open.
  EXPECT_TRUE(connect(*app)->call("get_running_requests", OrderedJson::object(), 10s).ok) << "the core still answers";
}

}  // namespace
}  // namespace ostrel::test
