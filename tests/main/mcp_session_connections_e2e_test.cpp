// End-to-end: a chat turn's MCP call leaves the session's stdio server
// running for the next call, and a core killed with SIGKILL takes that child
// with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "mcp/mcp_test_paths.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Ended: no /proc entry, or only a zombie's.
bool process_gone(int pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  if (stat == "<missing>") return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(McpSessionConnectionsE2e, AKilledCoreLeavesNoMcpChildRunning) {
  OSTREL_REQUIRE_NODE();
  TempHome home;
  LlmDouble model;
  const auto pid_file = home.path() / "counter.pid";
  const json count_tool = {{"alias_name", "mcp_counter__count"}, {"original_name", "count"},
                           {"description", "Counts calls"}, {"input_schema", {{"type", "object"}}},
                           {"role", "unknown"}};
  const json servers = {
      {"counter",
       {{"name", "counter"},
        {"source", "user"},
        {"enabled", true},
        {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", "node"},
                       {"args", {(mcp_servers_dir() / "doubles" / "counter_server.js").string()}},
                       {"env", {{"MCP_COUNTER_PID_FILE", pid_file.string()}, {"MCP_COUNTER_STAY", "1"}}}}},
        {"tool_snapshots", json::array({count_tool})}}}};
  write_text(home.user_data_root() / "mcp" / ".state" / "servers.json",
             json{{"servers", servers}, {"updated_at", nullptr}}.dump());
  HeadlessApp app(HeadlessApp::Options{.home = home.path(),
                                       .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                     {"LLM_API_KEY", "test-key"},
                                                     {"LLM_CHAT_PROVIDER", "openai"},
                                                     {"LLM_CHAT_MODEL", "gpt-test"},
                                                     {"OSTREL_LOG_PROFILE", "debug"}}});
  auto client = connect(app);
  ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
  std::filesystem::remove(pid_file);  // the start-up probe's own child

  const auto route = LlmRoute::openai_chat_completions;
  auto call = sse_response({openai_tool_call_frame(0, "call_1", "mcp_counter__count", "{}"),
                            openai_finish_frame("tool_calls"), sse_done()});
  call.for_streamed_request = true;
  model.enqueue(route, std::move(call));
  auto answer = model_says("Counted.");
  answer.for_streamed_request = true;
  model.enqueue(route, std::move(answer));
  auto started = client->call("start_chat", {{"request", {{"request_id", "r1"},
                                                          {"session_id", "s-mcp"},
                                                          {"messages", {{{"role", "user"}, {"content", "count"}}}}}}});
  ASSERT_TRUE(started.ok) << started.error;
  bool done = false;
  for (auto until = std::chrono::steady_clock::now() + 60s; !done && std::chrono::steady_clock::now() < until;)
    if (auto event = client->wait_event("chat:done", 100ms)) done = event->payload["request_id"] == "r1";
  ASSERT_TRUE(done);

  const std::string pid_text = read_text(pid_file);
  ASSERT_NE(pid_text, "<missing>") << "the turn's call started no child";
  const int pid = std::stoi(pid_text);
  EXPECT_FALSE(process_gone(pid)) << "the session's server ended with its call";

  ::kill(app.pid(), SIGKILL);
  bool gone = false;
  for (auto until = std::chrono::steady_clock::now() + 30s; !gone && std::chrono::steady_clock::now() < until;) {
    gone = process_gone(pid);
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "the MCP child outlived the core";
}

}  // namespace
}  // namespace ostrel::test
