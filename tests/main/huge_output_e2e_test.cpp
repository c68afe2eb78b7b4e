// Children that write far more than anything keeps, through the real
// executable and the model's tool calls: a program run by the exec tool, a
// script run by the python tool, an office builder and two stdio MCP servers
// (one floods its streams before it answers, one answers with a line that
// never ends). Each call answers, says what was cut and keeps the start and
// the end where the end says why; the program's peak memory stays far below
// what was written, and it keeps serving.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mcp/mcp_test_paths.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/package_index_double.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::uint64_t kWrittenMiB = 512;  // by each writer to each of its streams
// Far below what was written, far above what the core holds at work: a correctness bound, not a measure.
constexpr std::uint64_t kOutputMemoryBound = 512ull << 20;

// Writes its start, 512 MiB and its end to standard output, the same to
// standard error, and fails with a traceback that names the cause last.
const std::string kWriter =
    "import os\n"
    "block = b'x' * (1 << 20)\n"
    "def spew(fd, first, last):\n"
    "    os.write(fd, first)\n"
    "    for _ in range(" + std::to_string(kWrittenMiB) + "):\n"
    "        view = memoryview(block)\n"
    "        while view:\n"
    "            view = view[os.write(fd, view):]\n"
    "    os.write(fd, last)\n"
    "spew(1, b'HEAD-OUT\\n', b'\\nTAIL-OUT\\n')\n"
    "spew(2, b'HEAD-ERR\\n', b'\\n')\n"
    "raise ValueError('TAIL-ERR')\n";

ScriptedResponse turn_step(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

json stdio_server(const std::string& name, const std::string& mode) {
  const json tool = {{"alias_name", "mcp_" + name + "__lookup"}, {"original_name", "lookup"},
                     {"description", "Looks up"}, {"input_schema", {{"type", "object"}}}, {"role", "unknown"}};
  return {{"name", name},
          {"source", "user"},
          {"enabled", true},
          {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", "node"},
                         {"args", {mcp_double_script().string(), mode}},
                         {"env", {{"MCP_DOUBLE_FLOOD_MIB", std::to_string(kWrittenMiB)}}}}},
          {"tool_snapshots", json::array({tool})}};
}

class HugeOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    OSTREL_REQUIRE_NODE();
    write_text(home.user_data_root() / "mcp" / ".state" / "servers.json",
               json{{"servers", {{"flood", stdio_server("flood", "flood-and-answer")},
                                 {"endless", stdio_server("endless", "endless-line")}}},
                    {"updated_at", nullptr}}
                   .dump());
    std::string office_python = "/usr/bin/python3";
    if (const fs::path python = source_dir() / ".cache/office-python/bin/python3"; fs::exists(python))
      office_python = python.string();
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home.path(),
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                      {"LLM_API_KEY", "test-key"},
                      {"LLM_CHAT_PROVIDER", "openai"},
                      {"LLM_CHAT_MODEL", "gpt-test"},
                      {"OSTREL_RESOURCE_DIR", (build_dir() / "resources").string()},
                      {"OSTREL_DEV_SOURCE_DIR", ""},
                      {"OSTREL_PIP_INDEX_URL", index.index_url()},
                      {"OSTREL_OFFICE_OSS_RUNTIME_DIR", (source_dir() / "resources/office-runtime-oss").string()},
                      {"OSTREL_OFFICE_OSS_PYTHON", office_python},
                      {"OSTREL_LOG_PROFILE", "debug"}}});
    client = connect(*app);
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
    auto path = client->call("get_session_workspace_path", {{"sessionId", "s1"}});
    ASSERT_TRUE(path.ok) << path.error;
    session = path.value.get<std::string>();
  }

  // A turn in full access that makes `calls` one after another, then
  // answers; the texts the model was sent back, by call id.
  std::map<std::string, std::string> tool_turn(const std::string& request_id,
                                               const std::vector<std::pair<std::string, json>>& calls) {
    for (const auto& [id, call] : calls)
      model.enqueue(LlmRoute::openai_chat_completions,
                    turn_step(model_calls(id, call["tool"].get<std::string>(), call["input"])));
    model.enqueue(LlmRoute::openai_chat_completions, turn_step(model_says("Done.")));
    auto started = client->call("start_chat", {{"request", {{"request_id", request_id},
                                                           {"session_id", "s1"},
                                                           {"permission_mode", "full_access"},
                                                           {"messages", {{{"role", "user"}, {"content", "go"}}}}}}});
    EXPECT_TRUE(started.ok) << started.error;
    std::string content = "<no ending>";
    for (auto done = client->wait_event("chat:done", 120s); done; done = client->wait_event("chat:done", 120s)) {
      if (done->payload.value("request_id", "") != request_id) continue;
      content = done->payload.value("content", "");
      break;
    }
    EXPECT_EQ(content, "Done.");
    std::map<std::string, std::string> results;
    json sent;
    for (const RecordedRequest& request : model.requests())
      if (request.body.find(R"("stream":true)") != std::string::npos) sent = json::parse(request.body, nullptr, false);
    if (!sent.is_object() || !sent.contains("messages")) return results;
    for (const json& message : sent["messages"]) {
      if (message.value("role", "") != "tool") continue;
      results[message.value("tool_call_id", "")] =
          message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
    }
    return results;
  }

  TempHome home;
  LlmDouble model;
  PackageIndexDouble index;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
  fs::path session;
};

TEST_F(HugeOutput, EveryChildsOutputIsCutToItsStartAndEndAndTheCoreStaysWithinItsBound) {
  const std::string ws = "@session/outputs/documents/report";
  const auto said = tool_turn(
      "r1",
      {{"c_write", {{"tool", "files"}, {"input", {{"action", "write"}, {"path_ref", "@session/spew.py"},
                                                  {"content", kWriter}}}}},
       {"c_exec", {{"tool", "exec"}, {"input", {{"action", "run"}, {"command", "python3"}, {"args", {"spew.py"}}}}}},
       {"c_python", {{"tool", "python"}, {"input", {{"action", "run"}, {"script_ref", "@session/spew.py"}}}}},
       {"c_builder_write", {{"tool", "files"}, {"input", {{"action", "write"}, {"path_ref", ws + "/builder/build.py"},
                                                          {"content", kWriter}}}}},
       {"c_office", {{"tool", "office"}, {"input", {{"action", "run_builder"}, {"artifact_type", "docx"},
                                                    {"workspace_ref", ws}, {"builder_ref", ws + "/builder/build.py"}}}}},
       {"c_flood", {{"tool", "mcp_flood__lookup"}, {"input", json::object()}}},
       {"c_endless", {{"tool", "mcp_endless__lookup"}, {"input", json::object()}}}});
  struct Expected {
    std::string call;
    std::vector<std::string> texts;  // in this order
  };
  const std::string written = std::to_string((kWrittenMiB << 20) + 19);
  const std::vector<Expected> expected = {
      // The sizes count all that was written; the files say how much they left out.
      {"c_exec", {"\"stderr\":\"HEAD-ERR", "\"stderr_truncated\":true", "\"stdout\":\"HEAD-OUT",
                  "\"stdout_size_bytes\":" + written, "\"stdout_truncated\":true", "\"left_out_bytes\":"}},
      {"c_python", {"HEAD-ERR", "ValueError: TAIL-ERR", "HEAD-OUT"}},
      {"c_office", {"Builder exited with status Some(1). stderr: HEAD-ERR", "ValueError: TAIL-ERR"}},
      {"c_flood", {"answered after the flood"}},
      {"c_endless", {"MCP stdio tool call failed: a message from the server exceeds 67108864 bytes"}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.call);
    ASSERT_TRUE(said.contains(e.call));
    std::size_t at = 0;
    for (const std::string& text : e.texts) {
      at = said.at(e.call).find(text, at);
      EXPECT_NE(at, std::string::npos) << text << " in " << said.at(e.call).substr(0, 4000);
    }
  }
  // The exec run's files keep each stream's start and its end, within their cap.
  for (const auto& [stream, first, last] : {std::tuple{"stdout", "HEAD-OUT\n", "\nTAIL-OUT\n"},
                                            std::tuple{"stderr", "HEAD-ERR\n", "ValueError: TAIL-ERR\n"}}) {
    SCOPED_TRACE(stream);
    const fs::path file = session / "tool_outputs/exec/r1/c_exec" / (std::string(stream) + ".txt");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_LE(fs::file_size(file), 64u << 20);
    const std::string text = read_text(file);
    EXPECT_TRUE(text.starts_with(first));
    EXPECT_TRUE(text.ends_with(last)) << text.substr(text.size() - std::min<std::size_t>(200, text.size()));
    EXPECT_NE(text.find(" bytes of output left out ...]\n"), std::string::npos);
  }

  auto peak = peak_resident_bytes(app->pid());
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, kOutputMemoryBound) << "peak resident memory " << *peak << " bytes; each writer wrote "
                                 << 2 * kWrittenMiB << " MiB";
  EXPECT_TRUE(connect(*app)->call("get_running_requests", OrderedJson::object(), 10s).ok);
  // The next turn of the same session runs to its answer as any other.
  tool_turn("r2", {});
}

}  // namespace
}  // namespace ostrel::test
