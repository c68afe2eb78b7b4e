// End-to-end: the interface asks the real executable, over the bridge, for the
// name a streamable-HTTP server gives itself before installing it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/mcp_http_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::test {
namespace {

using infra::OrderedJson;
using namespace std::chrono_literals;

// Asks for a server's name with one bridge call per case and checks both the answer and the HTTP
// requests the double recorded. The constructor starts the app before the test body runs; that is
// early enough, because each test makes its own doubles and passes their addresses with the call.
class McpServerNameE2e : public ::testing::Test {
 protected:
  McpServerNameE2e() {
    // 10 s of waiting for a response head become 1 s.
    app = std::make_unique<HeadlessApp>(
        HeadlessApp::Options{.home = home.path(), .extra_env = {{"OSTREL_TEST_TIME_SCALE", "0.1"}}});
    client = connect(*app);
  }

  TempHome home;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(McpServerNameE2e, AnswersTheDerivedNameOrNullAfterOneInitializeAndEndsOnlyTheSessionItWasGiven) {
  McpHttpDouble server;
  server.set_server_name("Acme Search MCP Server");
  // The token already carries the "Bearer " prefix, and the header checked below must not have it
  // twice.
  auto named = client->call("sidebar_fetch_mcp_server_name", {{"url", server.url()}, {"bearerToken", "Bearer tok-1"}});
  ASSERT_TRUE(named.ok) << named.error;
  // The name is lowercased, loses its "MCP Server" ending and has its blank turned into a hyphen.
  EXPECT_EQ(named.value, "acme-search");

  auto requests = server.requests();
  // The two requests are the initialize call and the DELETE that ends the session; methods() lists
  // only the first.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(server.methods(), std::vector<std::string>{"initialize"});  // no notification
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-1");
  // The session id comes with the answer to initialize, so only the second request can carry it.
  EXPECT_FALSE(requests[0].header("mcp-session-id"));
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].header("mcp-session-id"), McpHttpDouble::session_id);
  EXPECT_EQ(server.ended_sessions(), 1u);

  // No usable name: null. A server without sessions receives nothing more.
  McpHttpDouble nameless;
  nameless.set_server_name("***");
  nameless.set_session_header("", false);
  auto unnamed = client->call("sidebar_fetch_mcp_server_name", {{"url", nameless.url()}});
  ASSERT_TRUE(unnamed.ok) << unnamed.error;
  EXPECT_TRUE(unnamed.value.is_null());
  ASSERT_EQ(nameless.requests().size(), 1u);
  // No token was passed, so no authorization header may be sent.
  EXPECT_FALSE(nameless.requests()[0].header("authorization"));
}

TEST_F(McpServerNameE2e, FailsWithTheClientsTexts) {
  McpHttpDouble silent;
  silent.server().handle("POST", "/mcp", [](const httplib::Request&, httplib::Response&) {
    // Three seconds outlast the scaled limit of one second, so the client gives up first.
    std::this_thread::sleep_for(3s);
  });
  auto timed_out = client->call("sidebar_fetch_mcp_server_name", {{"url", silent.url()}});
  ASSERT_FALSE(timed_out.ok);
  // The text names the unscaled limit of 10s, although the wait was cut to a tenth.
  EXPECT_EQ(timed_out.error, "MCP initialize request timeout after 10s");

  McpHttpDouble refusing;
  refusing.set_fault("initialize", {.http_status = 401, .body = "sign in"});
  auto refused = client->call("sidebar_fetch_mcp_server_name", {{"url", refusing.url()}, {"bearerToken", nullptr}});
  ASSERT_FALSE(refused.ok);
  // The message puts the status code, its standard phrase and the response body together.
  EXPECT_EQ(refused.error, "MCP initialize failed: HTTP 401 Unauthorized sign in");
}

}  // namespace
}  // namespace ostrel::test
