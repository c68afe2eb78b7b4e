// What confined code can make huge, through the real executable and the ways
// the core is reached. A sparse file of 1 TiB (no room taken on the disk),
// planted as a confined script plants it, at each place the core reads a file
// such code can write: the model's tool calls (the office tool's finalize, the
// files tool's cat, head and grep) and the page's commands (previews,
// downloads, thumbnails, the outputs index) answer and say what they refused
// or skipped. Children that write far more than anything keeps (a program the
// exec tool runs, a python script, an office builder, stdio MCP servers)
// answer with the start and the end of what they wrote. Each time the
// program's peak memory stays far below the file or the output, and it keeps
// serving.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "infra/files/zip_archive.hpp"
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

// Far below the file, far above what the core holds at work: a correctness bound, not a measure.
constexpr std::uint64_t kMemoryBound = 1ull << 30;

// An answer for the turn's own streamed requests, never a background one's.
ScriptedResponse streamed(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

class HugeFiles : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start(std::map<std::string, std::string> more_environment = {}) {
    more_environment.insert({{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                             {"LLM_API_KEY", "test-key"},
                             {"LLM_CHAT_PROVIDER", "openai"},
                             {"LLM_CHAT_MODEL", "gpt-test"}});
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(), .extra_env = more_environment});
    client = connect(*app);
    auto path = client->call("get_session_workspace_path", {{"sessionId", "s1"}});
    ASSERT_TRUE(path.ok) << path.error;
    session = path.value.get<std::string>();
  }

  void plant(const fs::path& relative) {
    auto planted = plant_sparse_file(session, relative);
    ASSERT_TRUE(planted) << planted.error();
    planted_bytes = *planted;
  }

  // A turn that makes `calls` one after another, then answers; the texts the model was sent back, by call id.
  std::map<std::string, std::string> tool_turn(const std::string& request_id,
                                               const std::vector<std::pair<std::string, json>>& calls) {
    for (const auto& [id, call] : calls)
      model.enqueue(LlmRoute::openai_chat_completions,
                    streamed(model_calls(id, call["tool"].get<std::string>(), call["input"])));
    model.enqueue(LlmRoute::openai_chat_completions, streamed(model_says("Done.")));
    OrderedJson request = {{"request_id", request_id},
                           {"session_id", "s1"},
                           {"messages", {{{"role", "user"}, {"content", "go"}}}}};
    if (!permission_mode.empty()) request["permission_mode"] = permission_mode;
    auto started = client->call("start_chat", {{"request", request}});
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

  // The program's peak memory stayed far below the file or the output, and it still answers a call.
  void still_within_bound_and_serving(std::uint64_t bound = kMemoryBound) {
    auto peak = peak_resident_bytes(app->pid());
    ASSERT_TRUE(peak);
    EXPECT_LT(*peak, bound) << "peak resident memory " << *peak << " bytes";
    EXPECT_TRUE(connect(*app)->call("get_running_requests", OrderedJson::object(), 10s).ok);
  }

  TempHome home;
  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
  fs::path session;
  std::uint64_t planted_bytes = 0;
  std::string permission_mode;  // empty: the request's default
};

TEST_F(HugeFiles, ToolsRefuseOrSkipAHugeFileAndSayWhy) {
  // An office task whose builder left a good file and whose QA manifest a script swapped for a huge one.
  const fs::path workspace = session / "outputs/documents/report";
  fs::create_directories(workspace / "final");
  auto writer = infra::ZipWriter::create(workspace / "final/report.docx", std::chrono::system_clock::now());
  ASSERT_TRUE(writer) << writer.error();
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml"})
    ASSERT_TRUE(writer->add_file(part, "<x/>"));
  ASSERT_TRUE(writer->finish());
  plant("outputs/documents/report/qa/inspect-manifest.json");
  plant("notes/big.log");
  write_text(session / "tree/small.txt", "hay\na needle here\n");
  plant("tree/deep/huge.txt");
  // A stored tool result whose manifest a script swapped for a huge one, read back by the model.
  plant("tool_results/tr_old_1_c0/manifest.json");
  // An image a script wrote, which registering would fingerprint and copy into the session.
  plant("outputs/plot.png");

  const auto said = tool_turn(
      "r1", {{"c_final", {{"tool", "office"},
                          {"input", {{"action", "finalize"},
                                     {"artifact_type", "docx"},
                                     {"workspace_ref", "@session/outputs/documents/report"},
                                     {"final_ref", "@session/outputs/documents/report/final/report.docx"}}}}},
             {"c_cat", {{"tool", "files"}, {"input", {{"action", "cat"}, {"path_ref", "@session/notes/big.log"}}}}},
             {"c_head", {{"tool", "files"}, {"input", {{"action", "head"}, {"path_ref", "@session/notes/big.log"}}}}},
             {"c_grep", {{"tool", "files"},
                         {"input", {{"action", "grep"}, {"path_ref", "@session/tree"}, {"pattern", "needle"},
                                    {"recursive", true}}}}},
             {"c_back", {{"tool", "tool_result_read"}, {"input", {{"artifact_ref", "tr_old_1_c0"}}}}},
             {"c_image", {{"tool", "images"},
                          {"input", {{"action", "inspect"}, {"images", {"@session/outputs/plot.png"}}}}}}});
  struct Expected {
    std::string call;
    std::vector<std::string> texts;
  };
  const std::vector<Expected> expected = {
      {"c_final", {"OFFICE_QA_REQUIRED", "Missing or unreadable Office QA manifest: larger than the 8 MiB limit"}},
      {"c_cat", {"FILES_READ_TOO_LARGE", "big.log is larger than 67108864 bytes"}},
      {"c_head", {"FILES_READ_TOO_LARGE", "big.log is larger than 67108864 bytes"}},
      // The grep finishes by not reading the huge file, and says it did not.
      {"c_grep", {"a needle here", "huge.txt: not searched: it is larger than 67108864 bytes"}},
      {"c_back", {"larger than the 16 MiB limit"}},
      {"c_image", {"plot.png': larger than the 20 MiB limit"}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.call);
    ASSERT_TRUE(said.contains(e.call));
    for (const std::string& text : e.texts) EXPECT_NE(said.at(e.call).find(text), std::string::npos) << said.at(e.call);
  }
  EXPECT_FALSE(fs::exists(session / "images")) << "nothing of the image was copied into the session";
  still_within_bound_and_serving();
  // The next turn of the same session runs to its answer as any other.
  tool_turn("r2", {});
}

TEST_F(HugeFiles, ThePagesReadsRefuseAHugeFileAndSayWhy) {
  plant("notes/big.txt");
  plant("shots/big.png");
  plant("outputs/presentations/deck/final/deck.pptx");
  plant("chat.session.json");
  struct Call {
    std::string command;
    OrderedJson args;
    std::string said;  // empty: the call succeeds
  };
  const std::string size = std::to_string(planted_bytes);
  const std::vector<Call> calls = {
      {"read_file_content", {{"path", "notes/big.txt"}, {"sessionId", "s1"}}, "File too large for preview (" + size},
      {"read_local_image_preview", {{"path", "shots/big.png"}, {"sessionId", "s1"}},
       "Image too large for preview (" + size},
      {"open_document_preview", {{"path", "notes/big.txt"}, {"sessionId", "s1"}, {"inBrowser", true}},
       "larger than 100 MB"},
      {"read_session_output_thumbnail_preview",
       {{"sessionId", "s1"}, {"path", "outputs/presentations/deck/final/deck.pptx"}},
       "Output file has no readable OOXML thumbnail package"},
      {"list_session_output_files", {{"force", true}}, ""},
      {"get_session_outputs_summary", {{"force", true}}, ""},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.command);
    auto answer = client->call(call.command, call.args, 60s);
    if (call.said.empty()) {
      EXPECT_TRUE(answer.ok) << answer.error;
    } else {
      ASSERT_FALSE(answer.ok) << answer.value.dump();
      EXPECT_NE(answer.error.find(call.said), std::string::npos) << answer.error;
    }
  }
  // The session's own record: the chat loads as none, and the log says why.
  auto chat = client->call("get_chat_session", {{"sessionId", "s1"}});
  ASSERT_TRUE(chat.ok) << chat.error;
  EXPECT_TRUE(chat.value.is_null()) << chat.value.dump();
  const std::string skipped = "[files] Refused chat.session.json in folder ";
  std::string log;
  for (int i = 0; i < 500 && log.find(skipped) == std::string::npos; ++i) {
    log = read_text(home.user_data_root() / "app.log");
    if (log.find(skipped) == std::string::npos) std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(log.find(skipped), std::string::npos) << log;
  EXPECT_NE(log.find(": larger than the 256 MiB limit", log.find(skipped)), std::string::npos) << log;
  still_within_bound_and_serving();
}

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

// Children that write far more than anything keeps, each through its tool
// call in full access: the writers' calls all run in one turn.
class HugeOutput : public HugeFiles {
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
    start({{"OSTREL_RESOURCE_DIR", (build_dir() / "resources").string()},
           {"OSTREL_DEV_SOURCE_DIR", ""},
           {"OSTREL_PIP_INDEX_URL", index.index_url()},
           {"OSTREL_OFFICE_OSS_RUNTIME_DIR", (source_dir() / "resources/office-runtime-oss").string()},
           {"OSTREL_OFFICE_OSS_PYTHON", office_python},
           {"OSTREL_LOG_PROFILE", "debug"}});
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
    permission_mode = "full_access";
  }

  PackageIndexDouble index;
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

  still_within_bound_and_serving(kOutputMemoryBound);
  // The next turn of the same session runs to its answer as any other.
  tool_turn("r2", {});
}

}  // namespace
}  // namespace ostrel::test
