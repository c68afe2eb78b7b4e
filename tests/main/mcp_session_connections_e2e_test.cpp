// End-to-end: a chat turn's MCP call leaves the session's stdio server
// running for the next call; deleting the session ends it, and a core killed
// with SIGKILL takes that child with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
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
  // This relies on read_text answering "<missing>" for a file it cannot find, which is how a
  // process that has ended and been reaped shows here.
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  if (stat == "<missing>") return true;
  // The command name stands in parentheses and may itself hold spaces or ')', so the search runs
  // from the end. In "42 (node) Z 1" the last ')' is at index 8 and the state letter at index 10,
  // which is close + 2.
  const auto close = stat.rfind(')');
  // Text that is empty or cut short counts as still running, so a bad read cannot pass for an
  // ended process.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Polls every 20 ms and returns at the first sign of the end, so the limit costs time only on
// failure. The check after the loop catches a process that ended during the last sleep.
bool ends_within(int pid, std::chrono::seconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return process_gone(pid);
}

// The core with one stdio server (the counter double, which stays running)
// and the model double, which calls the counter once per turn.
struct CounterCore {
  // The order of these members matters: pid_file is initialised from home, and destruction runs
  // backwards, so client and app go before the model double and the home directory they use.
  TempHome home;
  LlmDouble model;
  std::filesystem::path pid_file = home.path() / "counter.pid";
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;

  CounterCore() {
    // The alias has to be the name that counting_turn puts in the model's tool call, or the call
    // would not reach this server.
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
    // The list must be on disk before the core is launched below, so that the core finds the
    // counter at start-up.
    write_text(home.user_data_root() / "mcp" / ".state" / "servers.json",
               json{{"servers", servers}, {"updated_at", nullptr}}.dump());
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home.path(),
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                      {"LLM_API_KEY", "test-key"},
                      {"LLM_CHAT_PROVIDER", "openai"},
                      {"LLM_CHAT_MODEL", "gpt-test"},
                      {"OSTREL_LOG_PROFILE", "debug"}}});
    client = connect(*app);
  }

  // Runs a turn whose model calls the counter; the process id of the child
  // the call started, or -1.
  int counting_turn(const std::string& request_id, const std::string& session_id) {
    // Without the removal, a turn that started no child would read back an old id and look like a
    // success.
    std::filesystem::remove(pid_file);  // an earlier child's (or the start-up probe's)
    const auto route = LlmRoute::openai_chat_completions;
    // A turn asks the model twice: the first answer requests the tool, the second closes the turn
    // with text. Both are queued before start_chat, in that order.
    auto call = sse_response({openai_tool_call_frame(0, "call_1", "mcp_counter__count", "{}"),
                              openai_finish_frame("tool_calls"), sse_done()});
    call.for_streamed_request = true;
    model.enqueue(route, std::move(call));
    auto answer = model_says("Counted.");
    answer.for_streamed_request = true;
    model.enqueue(route, std::move(answer));
    auto started = client->call("start_chat", {{"request", {{"request_id", request_id},
                                                            {"session_id", session_id},
                                                            {"messages", {{{"role", "user"}, {"content", "count"}}}}}}});
    EXPECT_TRUE(started.ok) << started.error;
    bool done = false;
    // The answer to start_chat does not mean the turn is over, so this waits for its event. A
    // chat:done of another request is passed over.
    for (auto until = std::chrono::steady_clock::now() + 60s; !done && std::chrono::steady_clock::now() < until;)
      if (auto event = client->wait_event("chat:done", 100ms)) done = event->payload["request_id"] == request_id;
    EXPECT_TRUE(done);
    const std::string pid_text = read_text(pid_file);
    EXPECT_NE(pid_text, "<missing>") << "the turn's call started no child";
    return pid_text == "<missing>" ? -1 : std::stoi(pid_text);
  }
};

TEST(McpSessionConnectionsE2e, AKilledCoreLeavesNoMcpChildRunning) {
  OSTREL_REQUIRE_NODE();
  CounterCore core;
  // The probes run the counter too and leave a pid file. One still running could write its id
  // after counting_turn has removed the file, and the wrong child would be watched.
  ASSERT_TRUE(wait_for_mcp_startup_probes(core.home.user_data_root()));
  const int pid = core.counting_turn("r1", "s-mcp");
  // An id of -1 has to stop the test here: it has no /proc entry, so process_gone would report it
  // as ended.
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(process_gone(pid)) << "the session's server ended with its call";

  ::kill(core.app->pid(), SIGKILL);
  // SIGKILL cannot be caught, so the core had no chance to stop the child itself.
  EXPECT_TRUE(ends_within(pid, 30s)) << "the MCP child outlived the core";
}

// Either way of deleting a session ends its connections; another session's stay.
TEST(McpSessionConnectionsE2e, DeletingASessionEndsItsMcpChildren) {
  OSTREL_REQUIRE_NODE();
  CounterCore core;
  ASSERT_TRUE(wait_for_mcp_startup_probes(core.home.user_data_root()));
  // This session starts first and is never deleted, so its child has to live through both
  // deletions below.
  const int kept = core.counting_turn("r-kept", "s-kept");
  ASSERT_GT(kept, 0);
  for (const char* command : {"delete_chat_session", "delete_session_local_content"}) {
    SCOPED_TRACE(command);
    const std::string session = std::string("s-") + command;
    const int pid = core.counting_turn("r-" + session, session);
    ASSERT_GT(pid, 0);
    // The child must be seen alive before the deletion, or its end would prove nothing about the
    // command.
    ASSERT_FALSE(process_gone(pid));
    auto deleted = core.client->call(command, {{"sessionId", session}});
    ASSERT_TRUE(deleted.ok) << deleted.error;
    EXPECT_TRUE(ends_within(pid, 30s)) << "the deleted session's MCP child still runs";
  }
  EXPECT_FALSE(process_gone(kept)) << "another session's MCP child ended";
}

}  // namespace
}  // namespace ostrel::test
