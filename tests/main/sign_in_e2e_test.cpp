// End-to-end: the browser sign-in over the bridge against the
// authorization-server double (the listener on a port the test chooses, so a
// running program's listener is never in the way), and the token commands
// storing the access key that the built-in MCP servers are then probed with.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "infra/net/http_client.hpp"
#include "infra/text/json.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/loopback_server.hpp"
#include "support/mcp_http_double.hpp"
#include "support/oauth_server_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::test {
namespace {

using ojson = infra::OrderedJson;
using namespace std::chrono_literals;

// A GET of `target` on the listener at `port`, the whole answer as sent.
std::string raw_get(std::uint16_t port, const std::string& target) {
  // A bare socket returns the status line and headers exactly as sent, which the check for "200
  // Sign-in complete" needs.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  // A marker is returned instead of an empty string, so a closed port can be told from a listener
  // that accepted and sent nothing. The cancel test relies on this.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "<no connection>";
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the peer closes or an error occurs, so the listener has to close the connection
  // after its answer for this to end.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}

std::string target_of(const std::string& url) { return url.substr(url.find('/', url.find("://") + 3)); }

// Holds the two server doubles and the program that talks to them; app and client stay null until
// a test calls start(). The member order matters: listener is built from port, and destruction
// runs backwards, so the client and the program go before the doubles they use.
class SignInLoopbackPortE2e : public ::testing::Test {
 protected:
  // The connect double gets its paths and tools before the program launches, because the built-in
  // servers are probed during start-up. The client id and secret passed in the environment must
  // equal those given to auth.
  void start() {
    connect_service.serve_at("/2b0355/logic-mcp");
    connect_service.serve_at("/d87db7/mcp");
    connect_service.set_tools(
        nlohmann::json::array({{{"name", "find"}, {"description", "Finds"}, {"inputSchema", {{"type", "object"}}}}}));
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home.path(),
        .extra_env = {{"OSTREL_REGION_US_AUTH_SERVER_DOMAIN", auth.base_url()},
                      {"OSTREL_REGION_US_AUTH_CLIENT_ID", "desktop-client"},
                      {"OSTREL_REGION_US_AUTH_CLIENT_SECRET", "s3cret"},
                      {"OSTREL_REGION_US_CONNECT_DOMAIN", connect_service.base_url()},
                      {"OSTREL_DESKTOP_REGION", "us"},
                      {"OSTREL_TEST_OAUTH_LOOPBACK_PORT", std::to_string(port)},
                      {"OSTREL_LOG_PROFILE", "debug"}}});
    client = connect(*app);
    // Lets the start-up probes finish first, so that they do not mix with the requests a test
    // looks for after signing in.
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
  }
  // Searches all requests recorded so far for the exact header value, so it tells whether the key
  // was ever used, not whether it was used last.
  bool connect_service_saw_bearer(const std::string& key) const {
    for (const auto& request : connect_service.requests())
      if (request.header("authorization") == "Bearer " + key) return true;
    return false;
  }

  TempHome home;
  const std::uint16_t port = free_loopback_port();
  const std::string listener = "http://127.0.0.1:" + std::to_string(port);
  OAuthServerDouble auth{"desktop-client", "s3cret"};
  McpHttpDouble connect_service;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(SignInLoopbackPortE2e, TheBrowserSignsInThroughTheListenerAndTheResultCarriesTheTokens) {
  start();
  auto started = client->call("start_oauth_loopback_login", ojson::object());
  ASSERT_TRUE(started.ok) << started.error;
  std::vector<std::string> keys;
  for (const auto& [key, value] : started.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"start_url", "redirect_uri", "expires_at_ms"}));
  const std::string start_url = started.value["start_url"];
  EXPECT_TRUE(start_url.starts_with(listener + "/auth/start?state="));
  // A second start during an attempt returns the same URLs and expiry instead of opening another.
  // Its language is not taken up either: the page below is still en-US although "zh" was asked for
  // here.
  auto again = client->call("start_oauth_loopback_login", {{"uiLanguage", "zh"}});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value, started.value);

  // The browser: the listener sends it to the server, the server back to the callback.
  auto to_server = infra::http_send({.url = start_url});
  ASSERT_TRUE(to_server) << to_server.error().message;
  // The redirect comes back as a 302 and is not followed, so the test plays the browser one hop at
  // a time and can check each address.
  ASSERT_EQ(to_server->status, 302);
  auto to_callback = infra::http_send({.url = *to_server->header("location")});
  ASSERT_TRUE(to_callback) << to_callback.error().message;
  ASSERT_EQ(to_callback->status, 302);
  const std::string callback = *to_callback->header("location");
  EXPECT_TRUE(callback.starts_with(listener + "/auth/callback?code=")) << callback;
  const std::string page = raw_get(port, target_of(callback));
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 Sign-in complete\r\n")) << page;
  EXPECT_NE(page.find("<html lang=\"en-US\">"), std::string::npos);

  auto event = client->wait_event("oauth-loopback://result", 30s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload["status"], "succeeded");
  EXPECT_EQ(event->payload["token"], (ojson{{"access_token", "at-1"}, {"refresh_token", "rt-1"},
                                            {"token_type", "Bearer"}, {"expires_in", 3600},
                                            {"refresh_token_expires_in", 0}, {"scope", "mcp:read mcp:write"}}));
  EXPECT_EQ(auth.last_refusal(), std::nullopt);
  auto tokens = auth.token_requests();
  // One sign-in must spend its code in a single token request.
  ASSERT_EQ(tokens.size(), 1u);
  std::vector<std::string> fields;
  for (const auto& [name, value] : OAuthServerDouble::form_fields(tokens[0].body)) fields.push_back(name);
  // The form carries the code_verifier of PKCE, and the client secret is not among its fields.
  EXPECT_EQ(fields, (std::vector<std::string>{"client_id", "grant_type", "code", "redirect_uri", "code_verifier"}));
  // The listener keeps no key: nothing was probed with the new token.
  EXPECT_FALSE(connect_service_saw_bearer("at-1"));

  // Cancelling with no attempt left answers null and emits nothing.
  auto cancelled = client->call("cancel_oauth_loopback_login", ojson::object());
  ASSERT_TRUE(cancelled.ok) << cancelled.error;
  EXPECT_TRUE(cancelled.value.is_null());
}

// The event carries nothing but the status. Once it has arrived the listener must be gone, so the
// connection is tried only after the wait.
TEST_F(SignInLoopbackPortE2e, CancelEndsTheAttemptWithACancelledEvent) {
  start();
  ASSERT_TRUE(client->call("start_oauth_loopback_login", {{"uiLanguage", "ja"}}).ok);
  auto cancelled = client->call("cancel_oauth_loopback_login", ojson::object());
  ASSERT_TRUE(cancelled.ok) << cancelled.error;
  auto event = client->wait_event("oauth-loopback://result", 30s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload, (ojson{{"status", "cancelled"}}));
  EXPECT_EQ(raw_get(port, "/auth/start"), "<no connection>");
}

TEST_F(SignInLoopbackPortE2e, ACodeExchangeStoresTheAccessKeyThatTheBuiltinServersAreProbedWith) {
  start();
  // The code is taken straight from the double, so no listener is involved; the spaces around it
  // must be trimmed for the exchange to succeed.
  auto exchanged = client->call("exchange_oauth_code", {{"code", " " + auth.issued_code() + " "}});
  ASSERT_TRUE(exchanged.ok) << exchanged.error;
  EXPECT_EQ(exchanged.value["access_token"], "at-1");
  // The answer holds the token but no access_key, so the storing shows only through the probes
  // that follow.
  EXPECT_FALSE(exchanged.value.contains("access_key"));
  // The probes are not tied to the answer's arrival, so the test looks again every 20 ms for up to
  // 60 seconds. The steady clock keeps that limit unaffected by changes to the system time.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!connect_service_saw_bearer("at-1") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(connect_service_saw_bearer("at-1"));

  // Set only now, because the exchange above needed a working token endpoint. The blank token and
  // the empty code below still get their own messages rather than the HTTP 400 one.
  auth.set_token_status(400);
  auto refused = client->call("refresh_oauth_token", {{"refreshToken", "rt-1"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "OAuth refresh failed with HTTP 400");
  auto blank = client->call("refresh_oauth_token", {{"refreshToken", "  "}});
  EXPECT_EQ(blank.error, "OAuth refresh token is empty");
  auto empty_code = client->call("exchange_oauth_code", {{"code", ""}});
  EXPECT_EQ(empty_code.error, "OAuth code is empty");
}

}  // namespace
}  // namespace ostrel::test
