// The sign-in listener on a port each test chooses (the test-only setting, so
// a running program's listener on 28653 is never in the way): a whole attempt
// against the authorization-server double, the answers to bad requests,
// cancel, expiry and a port already taken.
#include "runtime/oauth_loopback/oauth_loopback_state.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "infra/clock.hpp"

#include "runtime/oauth_loopback/loopback_http.hpp"
#include "support/loopback_server.hpp"
#include "support/oauth_server_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::runtime {
namespace {

using namespace std::chrono_literals;

// Returns a connected descriptor that the caller has to close, or -1 when the connection is
// refused, in which case the socket is already closed here.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` to the listener on `port` and reads the whole answer.
std::string exchange_with_listener(std::uint16_t port, const std::string& request) {
  int fd = connect_loopback(port);
  // This text can never begin like an HTTP answer, so the caller's check fails and prints the
  // cause.
  if (fd < 0) return "<no connection>";
  // An empty request opens the connection and sends nothing, which the timeout test relies on.
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; the signal raised
  // otherwise would end the test program.
  if (!request.empty()) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the listener closes the connection, so a listener that kept it open would leave
  // the test waiting here.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}


std::string header_value(const std::string& answer, const std::string& name) {
  // Starting the match at a line end finds the name only at the beginning of a header line. The 4
  // added below skips that line end and the ": " behind the name. The name is compared with its
  // case.
  const auto at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 4;
  return answer.substr(start, answer.find("\r\n", start) - start);
}

// The path and query of an absolute URL.
std::string target_of(const std::string& url) { return url.substr(url.find('/', url.find("://") + 3)); }

// Gives each test its own port, authorization-server double and attempt state. Events from the
// attempt collect in one list under a mutex, and tests wait for them by index, because they can
// arrive after the browser's answer has been read.
class OAuthLoopbackPort : public ::testing::Test {
 protected:
  void SetUp() override {
    home.set_env("OSTREL_TEST_OAUTH_LOOPBACK_PORT", std::to_string(port));
    home.set_env("OSTREL_REGION_US_AUTH_SERVER_DOMAIN", server.base_url());
    home.set_env("OSTREL_REGION_US_AUTH_CLIENT_ID", "desktop-client");
    home.set_env("OSTREL_REGION_US_AUTH_CLIENT_SECRET", "s3cret");
    // Selects the region whose variables were set just above; with another region the listener
    // would not talk to the double.
    infra::set_current_env(infra::AuthEnv::us);
  }
  // Runs even when an assertion ended the test early. The attempt's sink points into this fixture,
  // so an attempt must not be left running once the fixture is gone. The empty sink means that
  // this cancel is not recorded.
  void TearDown() override { (void)cancel_oauth_loopback_login_impl(*state, {}); }

  OAuthEventSink sink() {
    return [this](const infra::OrderedJson& payload) {
      // The lock allows the call to come from another thread while the test waits in next_event.
      std::lock_guard lock(mutex);
      events.push_back(payload);
      changed.notify_all();
    };
  }
  std::optional<infra::OrderedJson> next_event(std::size_t index) {
    std::unique_lock lock(mutex);
    // The condition looks at the list itself, so an event that arrived before the wait is returned
    // at once. After 30 seconds without one the caller gets an empty result and the test fails
    // instead of hanging.
    changed.wait_for(lock, 30s, [&] { return events.size() > index; });
    if (events.size() <= index) return std::nullopt;
    return events[index];
  }
  std::expected<OAuthLoopbackStartResponse, std::string> start(std::optional<std::string> language = std::nullopt) {
    return start_oauth_loopback_login_impl(state, sink(), language);
  }
  std::string exchange_raw(const std::string& request) { return exchange_with_listener(port, request); }
  std::string get(const std::string& target) { return exchange_raw("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"); }
  // The attempt's OAuth state, from its start URL.
  static std::string state_of(const OAuthLoopbackStartResponse& response) {
    // Takes everything behind "state=", so the state has to be the last parameter of the start
    // URL.
    return response.start_url.substr(response.start_url.find("state=") + 6);
  }

  test::TempHome home;
  // Chosen once per fixture object, so once per test; SetUp hands the same number to the listener
  // through the setting.
  const std::uint16_t port = test::free_loopback_port();
  test::OAuthServerDouble server{"desktop-client", "s3cret"};
  std::shared_ptr<OAuthLoopbackState> state = std::make_shared<OAuthLoopbackState>();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<infra::OrderedJson> events;
};

TEST_F(OAuthLoopbackPort, AnAttemptRedirectsToTheServerAndFinishesWithTheTokensAndASuccessPage) {
  // The blanks and capitals are deliberate input: the success page at the end of the attempt must
  // still be the "zh-CN" one.
  auto started = start(" ZH ");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->to_json().dump(),
            infra::OrderedJson({{"start_url", started->start_url},
                                {"redirect_uri", fmt::format("http://127.0.0.1:{}/auth/callback", port)},
                                {"expires_at_ms", started->expires_at_ms}})
                .dump());
  const std::string oauth_state = state_of(*started);
  EXPECT_EQ(oauth_state.size(), 32u);
  EXPECT_EQ(oauth_state.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A second start reuses the attempt unchanged, its language included.
  auto again = start("ja");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *started);

  // The start URL points at the listener itself, which answers with a redirect to the
  // authorization server.
  const std::string redirect = get(target_of(started->start_url));
  ASSERT_TRUE(redirect.starts_with("HTTP/1.1 302 Found\r\n")) << redirect;
  const std::string authorize = header_value(redirect, "Location");
  EXPECT_TRUE(authorize.starts_with(server.base_url() + "/mcp-auth/oauth2/authorize?client_id=desktop-client&"));
  EXPECT_NE(authorize.find("&code_challenge_method=S256"), std::string::npos);

  // The browser follows the redirect to the server, which sends it back to the callback.
  auto at_server = infra::http_send({.url = authorize});
  ASSERT_TRUE(at_server) << at_server.error().message;
  // A status of 302 shows that the client did not follow the redirect by itself, so the test can
  // take the callback address from the header and play the browser's next step.
  ASSERT_EQ(at_server->status, 302);
  const std::string callback = *at_server->header("location");
  const std::string done = get(target_of(callback));
  ASSERT_TRUE(done.starts_with("HTTP/1.1 200 Sign-in complete\r\n")) << done;
  EXPECT_NE(done.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_EQ(server.last_refusal(), std::nullopt);
  // One callback must lead to exactly one token request. The form's fifth and last field is the
  // verifier, by which the server can check the challenge sent earlier.
  auto tokens = server.token_requests();
  ASSERT_EQ(tokens.size(), 1u);
  auto fields = test::OAuthServerDouble::form_fields(tokens[0].body);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[4].first, "code_verifier");

  auto event = next_event(0);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["status"], "succeeded");
  EXPECT_EQ((*event)["token"]["access_token"], "at-1");
  // The port is free and the attempt gone: a new start makes a new one.
  for (int i = 0; i < 200 && state->active_response_if_valid(infra::now_unix_millis()); ++i) std::this_thread::sleep_for(10ms);
  // The loop above waits up to 200 times 10 ms, so 2 seconds, for the finished attempt to be
  // cleared. A start before that would return the old attempt, as the second start did, and the
  // new state would equal the old one.
  auto fresh = start();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_NE(state_of(*fresh), oauth_state);
}

TEST_F(OAuthLoopbackPort, BadRequestsGetTheirStatusAndTheAttemptGoesOnUntilACallbackFails) {
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  struct Case {
    std::string request;
    std::string status_line;
  };
  // All rows run against one attempt, so each answer also shows that the bad requests before it
  // did not end that attempt. In the last row a wrong state stands before the right one and the
  // start is still accepted.
  const Case cases[] = {
      {"NONSENSE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET * HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /auth/callback HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /auth/start?state=wrong HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /auth/start?state=wrong&state=" + state_of(*started) + " HTTP/1.1\r\n\r\n", "HTTP/1.1 302 Found"},
  };
  for (const auto& [request, status_line] : cases) {
    const std::string answer = exchange_raw(request);
    EXPECT_TRUE(answer.starts_with(status_line + "\r\n")) << request << " -> " << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
  }
  EXPECT_TRUE(get("/auth/start?state=wrong").ends_with("Invalid sign-in state"));

  // The request carries no state, yet it ends the attempt, because an error from the server is
  // looked at before the state.
  const std::string failed = get("/auth/callback?error=access_denied");
  EXPECT_TRUE(failed.starts_with("HTTP/1.1 400 Sign-in failed\r\n")) << failed;
  EXPECT_NE(failed.find("OAuth authorization failed: access_denied"), std::string::npos);
  auto event = next_event(0);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->dump(), R"({"status":"failed","error":"OAuth authorization failed: access_denied"})");
}

TEST_F(OAuthLoopbackPort, ARefusedCodeFailsWithTheExchangesText) {
  auto started = start();
  ASSERT_TRUE(started);
  // Set before the callback arrives, since the listener asks for the token while it handles that
  // request.
  server.set_token_status(401);
  // Goes straight to the callback with a code from the double, so the start and authorize steps
  // are skipped. The callback itself is valid, which is why the failed exchange answers 500 and
  // not the 400 of a bad callback.
  const std::string answer = get("/auth/callback?code=" + server.issued_code() + "&state=" + state_of(*started));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 500 Sign-in failed\r\n")) << answer;
  auto event = next_event(0);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["error"], "OAuth code exchange failed with HTTP 401");
}

TEST_F(OAuthLoopbackPort, CancelEmitsCancelledOnceAndFreesThePort) {
  // Cancelling with nothing running succeeds and emits no event.
  ASSERT_TRUE(cancel_oauth_loopback_login_impl(*state, sink()));
  EXPECT_TRUE(events.empty());
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(cancel_oauth_loopback_login_impl(*state, sink()));
  // Nothing waits for the event here, so cancel has to deliver it before it returns. The sinks of
  // start and cancel fill the same list, so a size of one also rules out a second event from the
  // attempt itself.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dump(), R"({"status":"cancelled"})");
  // Checked directly after cancel: the port must already be closed by then, or the new start below
  // could find it taken.
  EXPECT_EQ(connect_loopback(port), -1);
  auto restarted = start();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_NE(state_of(*restarted), state_of(*started));
}

TEST_F(OAuthLoopbackPort, ASilentBrowserGets408AndTheAttemptExpires) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.005");  // 300 s -> 1.5 s
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  // Connects without sending, so the answer can only come from the listener's own timeout for
  // reading a request.
  const std::string answer = exchange_raw("");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("OAuth callback request timed out"));
  // The unanswered connection does not fail the attempt. It goes on until its own time is up and
  // then reports "expired", not "failed".
  auto event = next_event(0);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->dump(), R"({"status":"expired","error":"Authorization timed out. Please try again."})");
}

TEST_F(OAuthLoopbackPort, AConnectionThatSendsNothingGivesWayToTheNextRequest) {
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  // A browser's pre-connection: opened first, never sent on.
  const int idle = connect_loopback(port);
  ASSERT_GE(idle, 0);
  // This request must be answered while the idle connection is still open; a listener that first
  // waited for the idle one to finish would block the real sign-in.
  const std::string answer = get(target_of(started->start_url));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 302 ")) << answer;
  char byte = 0;
  // A result of 0 is an orderly close. An answer would return 1 here, and a reset -1.
  EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);  // closed without an answer
  ::close(idle);
}

TEST_F(OAuthLoopbackPort, APortAlreadyTakenFailsTheStartAndRecordsNoAttempt) {
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;  // past the closed connections of earlier tests
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // On Linux two sockets that both set SO_REUSEADDR can bind the same port as long as neither
  // listens, so it is the listening that makes the port count as taken.
  ASSERT_EQ(::listen(holder, 1), 0);
  auto started = start();
  ::close(holder);
  // The holder is closed before this check, because a failed assertion returns from the test and
  // would leave the socket open.
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            fmt::format("Unable to start local OAuth callback on http://127.0.0.1:{}: Address already in use", port));
  // A recorded attempt would be handed out again by the next start although no listener stands
  // behind it.
  EXPECT_FALSE(state->take_active());
}

}  // namespace
}  // namespace ostrel::runtime
