// The connections chat sessions keep to MCP servers, against a stdio server
// that counts its initialize requests and calls, and the HTTP double: reuse,
// restart after a crash, a stopped call, idle close, the stdio limit, closing
// by server and session, one HTTP session for many calls, and a stopped HTTP
// call.
#include "mcp/connections/mcp_session_connections.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "runtime/credential_store.hpp"
#include "runtime/quillop_credentials.hpp"
#include "support/mcp_http_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using namespace std::chrono_literals;

// Ended: no entry in /proc, or only the entry of a zombie waiting to be reaped.
bool process_gone(int pid) {
  // A pid of zero or below counts as not gone, so a pid that was never obtained makes a wait on
  // this function fail instead of passing at once.
  if (pid <= 0) return false;
  const std::string stat = test::read_text("/proc/" + std::to_string(pid) + "/stat");
  if (stat == "<missing>") return true;
  // The process name in the stat line stands in parentheses and may itself contain spaces or ')',
  // so the state letter is located from the last ')'. In "123 (node) Z 1" that is index 9, and the
  // state is at index 11.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Polls every 10 ms for up to 30 s, so a failing expectation costs the full 30 s. The condition is
// evaluated once more for the return value, so it must be repeatable and must stay true once it
// has become true.
bool eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!condition() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return condition();
}

// The connections are reached through free functions and outlive a single call, so they are state
// the tests share. Several tests reuse the names "s1" and "counter"; closing everything in
// TearDown keeps one test from finding another's children.
class SessionConnections : public ::testing::Test {
 protected:
  void SetUp() override { OSTREL_REQUIRE_NODE(); }
  // Runs before the fixture's members are destroyed, so the connections are closed while the
  // temporary home still exists.
  void TearDown() override { close_all_mcp_connections(); }

  // The environment is part of the transport configuration, so passing a different map yields a
  // configuration that no longer matches an open connection.
  runtime::McpStdioTransport counter(std::map<std::string, std::string> env = {}) const {
    return {.command = "node",
            .args = {(test::mcp_servers_dir() / "doubles" / "counter_server.js").string()},
            .env = std::move(env)};
  }
  // The counter's answer: calls, initializes and pid.
  Json count(std::string_view session, const runtime::McpTransportConfig& transport, std::string_view server = "counter") {
    // The reported number includes this call, so the first call to a fresh child returns 1. A
    // failed call records a failure and yields an empty object, leaving the test running.
    auto result = call_tool_on_session_connection(session, server, transport, "count", Json::object(), "r1", {}, {});
    EXPECT_TRUE(result) << result.error();
    if (!result) return Json::object();
    // The tool's answer is JSON carried as text inside the result's first content item, hence the
    // second parse.
    return Json::parse((*result)["content"][0]["text"].get<std::string>());
  }
  // Returns -1 when the session has no open connection to that server, which the limit test uses
  // to show that a child was dropped.
  int pid_of(std::string_view session, std::string_view server = "counter") {
    for (const auto& open : open_mcp_connections())
      if (open.session_id == session && open.server_name == server) return open.pid;
    return -1;
  }

  test::TempHome home;
};

TEST_F(SessionConnections, TenCallsOfOneSessionShareOneChildAndOneInitialize) {
  const runtime::McpTransportConfig transport = counter();
  Json last;
  // Only the last answer is kept: the counts live in the server process, so 10 calls and 1
  // initialize there prove that one child took them all. A child per call would report 1 call each
  // time.
  for (int i = 0; i < 10; ++i) last = count("s1", transport);
  EXPECT_EQ(last["calls"], 10);
  EXPECT_EQ(last["initializes"], 1);
  // Another session has a server of its own.
  const Json other = count("s2", transport);
  EXPECT_EQ(other["calls"], 1);
  EXPECT_NE(other["pid"], last["pid"]);
  // A changed configuration starts a new child for the next call.
  const Json changed = count("s1", counter({{"CHANGED", "1"}}));
  EXPECT_EQ(changed["calls"], 1);
  // The replaced child must end, not linger beside the new one. Its exit may come after the call
  // has returned, so it is polled for.
  EXPECT_TRUE(eventually([&] { return process_gone(last["pid"].get<int>()); }));
}

TEST_F(SessionConnections, TheMemoryServerSeesInItsSecondCallTheEntityItsFirstCreated) {
  const auto memory = test::mcp_server_bin("mcp-server-memory");
  ASSERT_TRUE(std::filesystem::exists(memory)) << "run scripts/setup to install the npm test servers";
  const runtime::McpTransportConfig transport = runtime::McpStdioTransport{
      .command = memory.string(), .env = {{"MEMORY_FILE_PATH", (home.path() / "memory.jsonl").string()}}};
  const Json entity = {{"entities", Json::array({{{"name", "Ada"}, {"entityType", "person"},
                                                  {"observations", Json::array({"writes programs"})}}})}};
  auto created = call_tool_on_session_connection("s1", "memory", transport, "create_entities", entity, "r1", {}, {});
  ASSERT_TRUE(created) << created.error();
  const int pid = pid_of("s1", "memory");
  auto found = call_tool_on_session_connection("s1", "memory", transport, "search_nodes", Json{{"query", "Ada"}},
                                               "r2", {}, {});
  ASSERT_TRUE(found) << found.error();
  EXPECT_NE(found->dump().find("writes programs"), std::string::npos) << found->dump();
  // The entities have a file of their own, so finding "Ada" would not by itself rule out a
  // restarted server; the unchanged pid does.
  EXPECT_EQ(pid_of("s1", "memory"), pid);
}

TEST_F(SessionConnections, AServerKilledBetweenCallsIsStartedAgainAndTheCallSucceeds) {
  const runtime::McpTransportConfig transport = counter();
  const int first = count("s1", transport)["pid"];
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Waiting for the process to be gone ensures the next call meets a dead child, not one still
  // handling the signal. A zombie is enough, since its parent may not have reaped it yet.
  ASSERT_TRUE(eventually([&] { return process_gone(first); }));
  const Json after = count("s1", transport);
  // A count of 1 with a new pid shows a fresh process, and the caller saw no error from the crash.
  EXPECT_EQ(after["calls"], 1);
  EXPECT_NE(after["pid"], first);
}

TEST_F(SessionConnections, AStoppedCallTellsTheServerAndTheNextCallStillWorks) {
  const auto cancel_log = home.path() / "cancelled.jsonl";
  const runtime::McpTransportConfig transport = counter({{"MCP_COUNTER_CANCEL_LOG", cancel_log.string()}});
  const int first = count("s1", transport)["pid"];
  // Declared before the thread that uses it: the jthread joins in its destructor, which runs
  // first, so the stop source outlives it.
  std::stop_source stop;
  std::jthread stopper([&] {
    // Stops once the slow call is in flight (the server has counted it).
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto slow = call_tool_on_session_connection("s1", "counter", transport, "slow", Json::object(), "r2", {},
                                              stop.get_token());
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "E_REQUEST_CANCELLED");
  // The server process writes this log, so the file can appear after the stopped call has already
  // returned.
  ASSERT_TRUE(eventually([&] { return test::read_text(cancel_log) != "<missing>"; }));
  const Json cancelled = Json::parse(test::read_text(cancel_log));
  EXPECT_EQ(cancelled["requestId"], 2);  // initialize was 0, the first call 1
  // Stopping a stdio call also ends its child. The next call uses the same transport value, so its
  // count of 1 comes from that ending and not from a changed configuration.
  EXPECT_TRUE(eventually([&] { return process_gone(first); }));
  EXPECT_EQ(count("s1", transport)["calls"], 1);
}

TEST_F(SessionConnections, IdleConnectionsCloseAfterTheConfiguredTime) {
  home.set_env("OSTREL_MCP_CONNECTION_IDLE_SECONDS", "2");
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.05");  // 2 s -> 100 ms
  const int pid = count("s1", counter())["pid"];
  // Nothing here asks for a close; the test only watches. Both conditions are needed, because
  // leaving the list and the process ending are separate events.
  EXPECT_TRUE(eventually([&] { return open_mcp_connections().empty() && process_gone(pid); }));
}

TEST_F(SessionConnections, ClosingByServerOrSessionEndsTheChildren) {
  const runtime::McpTransportConfig transport = counter();
  const int a = count("s1", transport, "alpha")["pid"];
  const int b = count("s1", transport, "beta")["pid"];
  const int c = count("s2", transport, "alpha")["pid"];
  close_mcp_server_connections("alpha");
  EXPECT_TRUE(eventually([&] { return process_gone(a) && process_gone(c); }));
  // Checked only after both "alpha" children have ended, so the close has taken effect by then.
  // "beta" belongs to the same session as one of them and must survive a close by server name.
  EXPECT_FALSE(process_gone(b));
  close_mcp_session_connections("s1");
  EXPECT_TRUE(eventually([&] { return process_gone(b); }));
  EXPECT_TRUE(open_mcp_connections().empty());
}

TEST_F(SessionConnections, TheLeastRecentlyUsedChildGoesFirstPastTheLimit) {
  home.set_env("OSTREL_MCP_MAX_STDIO_CONNECTIONS", "2");
  const runtime::McpTransportConfig transport = counter();
  const int first = count("s1", transport)["pid"];
  count("s2", transport);
  count("s1", transport);  // s1 used last: s2 is the least recently used
  count("s3", transport);
  // The order of use before the third child is s2, then s1. With a limit of 2, starting s3 drops
  // s2 and leaves s1 and s3; without the second s1 call, s1 would have been the one to go.
  EXPECT_EQ(pid_of("s2"), -1);
  // The same pid shows that s1 was kept throughout, not closed and started again.
  EXPECT_EQ(pid_of("s1"), first);
  EXPECT_EQ(open_mcp_connections().size(), 2u);
}

TEST_F(SessionConnections, AnHttpSessionServesTenCallsAndIsEndedOnceAtClose) {
  test::McpHttpDouble server;
  const runtime::McpTransportConfig transport = runtime::McpStreamableHttpTransport{.url = server.url()};
  for (int i = 0; i < 10; ++i) {
    auto result = call_tool_on_session_connection("s1", "remote", transport, "echo", Json::object(), "r", {}, {});
    ASSERT_TRUE(result) << result.error();
  }
  const auto methods = server.methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "initialize"), 1);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "tools/call"), 10);
  EXPECT_EQ(server.ended_sessions(), 0u);
  close_mcp_server_connections("remote");
  // Read without polling, so the session has to be ended at the server by the time the close call
  // returns.
  EXPECT_EQ(server.ended_sessions(), 1u);
}

// A stop of an HTTP call, on a session's connection and on a one-call
// connection: the server hears notifications/cancelled naming the stopped
// request. The kept session serves the next call without a new initialize;
// the one-call session is ended.
TEST_F(SessionConnections, AStoppedHttpCallTellsTheServer) {
  // Each turn builds its own server double, so the counts of messages and ended sessions start
  // from zero for both kinds of connection.
  for (const bool kept : {true, false}) {
    test::McpHttpDouble server;
    const runtime::McpTransportConfig transport = runtime::McpStreamableHttpTransport{.url = server.url()};
    if (kept) {
      ASSERT_TRUE(call_tool_on_session_connection("s1", "remote", transport, "echo", Json::object(), "r1", {}, {}));
    }
    // The stalled answer keeps the call in flight until the stop arrives; otherwise it could
    // finish first and there would be nothing to cancel.
    server.set_fault("tools/call", {.stall = true});
    std::stop_source stop;
    std::jthread stopper([&] {
      // The kept turn has already sent one "tools/call" for its echo, so the stop waits for a
      // second one; the one-call turn waits for its first.
      const auto calls_before = kept ? 1 : 0;
      (void)eventually([&] {
        const auto methods = server.methods();
        return std::count(methods.begin(), methods.end(), "tools/call") > calls_before;
      });
      stop.request_stop();
    });
    auto stopped = kept ? call_tool_on_session_connection("s1", "remote", transport, "slow", Json::object(), "r2", {},
                                                          stop.get_token())
                        : perform_transport_tool_call("remote", transport, "slow", Json::object(), "r2", {},
                                                      stop.get_token());
    ASSERT_FALSE(stopped) << kept;
    EXPECT_EQ(stopped.error(), "E_REQUEST_CANCELLED");
    std::optional<Json> notice;
    for (const auto& message : server.messages())
      if (message.value("method", "") == "notifications/cancelled") notice = message;
    ASSERT_TRUE(notice) << kept;
    // Over HTTP the notice carries the id the caller passed in, "r2", whereas the stdio test above
    // expects the connection's own running number.
    EXPECT_EQ((*notice)["params"]["requestId"], "r2");
    if (kept) {
      server.set_fault("tools/call", {});
      ASSERT_TRUE(call_tool_on_session_connection("s1", "remote", transport, "echo", Json::object(), "r3", {}, {}));
      const auto methods = server.methods();
      EXPECT_EQ(std::count(methods.begin(), methods.end(), "initialize"), 1);
      EXPECT_EQ(server.ended_sessions(), 0u);
      close_mcp_session_connections("s1");
    }
    // Both turns end with exactly one ended session: the kept one through the explicit close just
    // above, the one-call one without any close from the test.
    EXPECT_EQ(server.ended_sessions(), 1u) << kept;
  }
}

TEST_F(SessionConnections, ASessionOpenedWithTheQuillopCredentialClosesWhenTheCredentialGoes) {
  test::McpHttpDouble server;
  home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
  home.set_env("OSTREL_REGION_US_CONNECT_DOMAIN", server.base_url());
  runtime::store_quillop_api_key("key-1");
  const McpServerTransport transport{.config = runtime::McpStreamableHttpTransport{
                                         .url = server.url(), .credential_provider = "quillop_access_key"}};
  auto manager = McpServerManager::create();
  ASSERT_TRUE(manager) << manager.error();
  ASSERT_TRUE((mutate_state_store<bool>(manager->state_path(), [&](McpServersStateStore& store) -> std::expected<bool, std::string> {
    // The entry uses the same name and transport as the call below, which ties the open connection
    // to a configured server.
    store.servers["signed"] = McpServerEntry{.name = "signed", .enabled = true, .transport = transport};
    return true;
  })));
  auto called = call_tool_on_session_connection("s1", "signed", transport.config, "echo", Json::object(), "r", {}, {});
  // The key is removed while the connection is still open. The size check below finds that
  // connection still there, so removal alone does not close it.
  runtime::store_quillop_api_key(std::nullopt);
  ASSERT_TRUE(called) << called.error();
  ASSERT_EQ(open_mcp_connections().size(), 1u);
  // This step closes the connection. The list and the server's count are read directly afterwards,
  // so the close must be complete when it returns.
  ASSERT_TRUE(manager->mark_credential_provider_servers_auth_required());
  EXPECT_TRUE(open_mcp_connections().empty());
  EXPECT_EQ(server.ended_sessions(), 1u);
}

}  // namespace
}  // namespace ostrel::mcp
