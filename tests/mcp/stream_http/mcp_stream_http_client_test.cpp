// The streamable-HTTP MCP client against the loopback double: the call
// sequence, headers, the session id, answer forms, the reply rules and their
// texts, time-outs, cancellation and cookies; the event-stream reader on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "infra/config/service_regions.hpp"
#include "infra/log/log.hpp"
#include "infra/text/user_secrets.hpp"
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_servers/mcp_tool_probes.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "runtime/quillop_credentials.hpp"
#include "support/mcp_http_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using test::McpHttpDouble;
using namespace std::chrono_literals;

// One complete event: a data line ended by an empty line. The message has no "id", so it cannot
// match a request id; tests put it before a response to show that it is passed over.
const std::string notification_event =
    "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\n\n";

// Gives each test a temporary home, one running double and cleared process-wide state. Tests that
// need a clean request count per case make further doubles of their own, because a double keeps
// collecting what it receives.
class StreamHttpCall : public ::testing::Test {
 protected:
  // The log state and the two stored Quillop keys outlive a test, so they are cleared here and
  // again in the destructor. The region is set to us because trusted_url() sets the variable of
  // that region. The members are built before this body runs, so the temporary home is already in
  // place.
  StreamHttpCall() {
    infra::reset_log_state_for_tests();
    infra::set_current_env(infra::AuthEnv::us);
    runtime::store_quillop_api_key(std::nullopt);
    runtime::store_quillop_access_key(std::nullopt);
  }
  // Runs before the members are destroyed, so the log is reset while the temporary home still
  // exists.
  ~StreamHttpCall() override {
    infra::reset_log_state_for_tests();
    runtime::store_quillop_api_key(std::nullopt);
    runtime::store_quillop_access_key(std::nullopt);
  }

  // Only the URL is set; token, headers and credential provider keep their defaults, and tests
  // that need them add them to the returned copy.
  runtime::McpStreamableHttpTransport transport() const { return {.url = server.url()}; }
  // The double's URL under the host name "localhost", which the test makes a trusted domain.
  std::string trusted_url() {
    // The port is that of `server`, so requests sent to this URL are recorded by the same double
    // as those sent to server.url(); only the host name differs.
    home.set_env("OSTREL_REGION_US_TRUSTED_DOMAIN_QUILLOP", "localhost");
    return "http://localhost:" + std::to_string(server.server().port()) + "/mcp";
  }

  // Runs a whole tool call and gives back the "result" member or the failure text. Tool name and
  // request id are fixed, which is why the raw streams in the tests answer to "req-42". Left out,
  // the arguments are JSON null and not an empty object.
  std::expected<Json, std::string> call(const runtime::McpStreamableHttpTransport& config, const Json& arguments = {},
                                        std::stop_token stop = {}) {
    return perform_transport_tool_call("double", config, "search", arguments, "req-42", McpCallEnvironment{}, stop);
  }

  test::TempHome home;
  McpHttpDouble server;
};

TEST_F(StreamHttpCall, InitializesNotifiesThenCallsWithTheSessionIdInEveryAnswerForm) {
  for (auto form : {McpHttpDouble::AnswerForm::json, McpHttpDouble::AnswerForm::event_stream,
                    McpHttpDouble::AnswerForm::split_frames}) {
    // A new double for each form, so the method list, the request count and the ended sessions
    // below start from zero.
    McpHttpDouble double_server;
    double_server.set_answer_form(form);
    double_server.set_call_result({{"content", {{{"type", "text"}, {"text", "found 3"}}}}, {"isError", false}});
    auto result = call({.url = double_server.url()}, {{"q", "ostrich"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"content", {{{"type", "text"}, {"text", "found 3"}}}}, {"isError", false}}));

    // The notification has to lie between the two requests. The DELETE that ends the session is
    // not in this list, as it carries no JSON-RPC message; it appears in requests() only.
    EXPECT_EQ(double_server.methods(), (std::vector<std::string>{"initialize", "notifications/initialized", "tools/call"}));
    auto messages = double_server.messages();
    EXPECT_EQ(messages[0]["id"], "mcp-init");
    EXPECT_EQ(messages[0]["params"], (Json{{"protocolVersion", "2025-11-25"},
                                           {"capabilities", Json::object()},
                                           {"clientInfo", {{"name", "ostrel-desktop"}, {"version", "2606.29.1"}}}}));
    // The whole object is compared, which also proves that the notification has no "id".
    EXPECT_EQ(messages[1], (Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", Json::object()}}));
    EXPECT_EQ(messages[2]["id"], "req-42");
    EXPECT_EQ(messages[2]["params"], (Json{{"name", "search"}, {"arguments", {{"q", "ostrich"}}}}));

    // Compact bodies with sorted keys; the session ends with a DELETE naming it.
    auto requests = double_server.requests();
    // Three POSTs and the closing DELETE.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].body, R"({"id":"req-42","jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"q":"ostrich"},"name":"search"}})");
    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_EQ(double_server.ended_sessions(), 1u);
    EXPECT_FALSE(requests[0].header("mcp-session-id"));
    // The first request goes out before the server has handed out an id, so only the requests from
    // index 1 on carry it, the DELETE included. The protocol version is on all four.
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(requests[i].header("mcp-session-id"), McpHttpDouble::session_id);
      }
      EXPECT_EQ(requests[i].header("mcp-protocol-version"), "2025-11-25");
    }
    EXPECT_EQ(requests[0].header("accept"), "application/json, text/event-stream");
  }
}

TEST_F(StreamHttpCall, PassesArgumentsUnchangedAndANullResultAsNull) {
  // Null, an array and a plain string are not the object a tool usually takes; they must arrive as
  // they are, neither wrapped nor replaced by an empty object.
  for (const Json& arguments : {Json(nullptr), Json::array({1, "two"}), Json("text")}) {
    auto result = call(transport(), arguments);
    ASSERT_TRUE(result) << result.error();
    // The double collects messages over the three calls, so the last one belongs to this round.
    EXPECT_EQ(server.messages().back()["params"]["arguments"], arguments);
  }
  // A "result" that is present but null is a success. A reply without the member is a failure,
  // which the omit_result cases of the next test cover.
  server.set_call_result(nullptr);
  auto result = call(transport());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->is_null());
}

TEST_F(StreamHttpCall, EachFailingStepEndsTheCallWithItsText) {
  // One failing step and what must be left behind. messages_sent counts the messages up to and
  // including the failing one, so a fault in the notification gives 2 and proves that tools/call
  // was not sent after it.
  struct Case {
    std::string method;
    McpHttpDouble::Fault fault;
    std::string expected;
    std::size_t messages_sent;
    std::size_t sessions_ended;  // a session handed out at a 2xx answer is ended whatever failed after
  };
  // The 500 and 401 answers to initialize hand out no session, so nothing is ended. In the last
  // case initialize answers 200 without a result: the call fails after one message, yet the
  // session exists and is ended, hence 1 and 1. Body text is kept as it came, with its blanks and
  // line breaks.
  const std::vector<Case> cases = {
      {"initialize", {.http_status = 500, .body = "oops"}, "MCP initialize failed: HTTP 500 Internal Server Error oops",
       1, 0},
      {"initialize", {.http_status = 500, .body = " upstream\nexploded "},
       "MCP initialize failed: HTTP 500 Internal Server Error  upstream\nexploded ", 1, 0},
      {"initialize", {.http_status = 401}, "MCP initialize failed: HTTP 401 Unauthorized ", 1, 0},
      {"notifications/initialized", {.http_status = 400, .body = "no"},
       "MCP notifications/initialized failed: HTTP 400 Bad Request no", 2, 1},
      {"tools/call", {.http_status = 200, .body = "not json", .content_type = "application/json"},
       "MCP tools/call response JSON parse failed: ", 3, 1},
      // An ordinary server's JSON-RPC error shows the whole reply.
      {"tools/call", {.rpc_error_code = -32602, .rpc_error_message = "Invalid arguments"},
       R"(MCP tools/call response missing result: {"error":{"code":-32602,"message":"Invalid arguments"},"id":"req-42","jsonrpc":"2.0"})",
       3, 1},
      {"tools/call", {.omit_result = true}, R"(MCP tools/call response missing result: {"id":"req-42","jsonrpc":"2.0"})",
       3, 1},
      {"initialize", {.omit_result = true}, R"(MCP initialize response missing result: {"id":"mcp-init","jsonrpc":"2.0"})",
       1, 1},
  };
  for (const auto& c : cases) {
    // The failure text must not depend on whether the reply came as one JSON body or in pieces of
    // an event stream.
    for (auto form : {McpHttpDouble::AnswerForm::json, McpHttpDouble::AnswerForm::split_frames}) {
      McpHttpDouble double_server;
      double_server.set_answer_form(form);
      double_server.set_fault(c.method, c.fault);
      auto result = call({.url = double_server.url()}, Json::object());
      ASSERT_FALSE(result) << c.expected;
      EXPECT_TRUE(result.error().starts_with(c.expected)) << result.error();
      // An expectation that ends in ": " is only the start, because the JSON parser's own words
      // follow. The others must match to the last character: the 401 text ends in a blank, not in
      // ": ", so that blank is checked too.
      if (!c.expected.ends_with(": ")) {
        EXPECT_EQ(result.error(), c.expected);
      }
      EXPECT_EQ(double_server.messages().size(), c.messages_sent) << c.expected;
      EXPECT_EQ(double_server.ended_sessions(), c.sessions_ended) << c.expected;
    }
  }
}

TEST_F(StreamHttpCall, TheListingReadsOnePageWithItsOwnIdAndWordsItsFailures) {
  // Two tools go in and one comes out: the second says that it must be run as a task, and such a
  // tool is left out of the listing.
  server.set_tools({{{"name", "search"}, {"description", "Finds"}, {"inputSchema", {{"type", "object"}}}},
                    {{"name", "research"}, {"execution", {{"taskSupport", "required"}}}}});
  auto tools = list_transport_tools("double", transport(), McpCallEnvironment{}, {});
  ASSERT_TRUE(tools) << tools.error();
  ASSERT_EQ(tools->size(), 1u);
  EXPECT_EQ((*tools)[0].name, "search");
  auto messages = server.messages();
  ASSERT_EQ(messages.size(), 3u);
  // The listing uses a fixed id of its own, so a raw stream answering it has to carry
  // "mcp-tools-list".
  EXPECT_EQ(messages[2], (Json{{"jsonrpc", "2.0"}, {"id", "mcp-tools-list"}, {"method", "tools/list"}, {"params", Json::object()}}));
  EXPECT_EQ(server.ended_sessions(), 1u);

  // A next-page cursor is not followed.
  server.set_raw_stream(
      "tools/list", {R"(data: {"jsonrpc":"2.0","id":"mcp-tools-list","result":{"tools":[{"name":"a"}],"nextCursor":"2"}})"
                     "\n\n"});
  tools = list_transport_tools("double", transport(), McpCallEnvironment{}, {});
  ASSERT_TRUE(tools) << tools.error();
  EXPECT_EQ(tools->size(), 1u);
  EXPECT_EQ(server.methods().back(), "tools/list");

  // The fault decides the answer although a raw stream was set for the same method just before.
  server.set_fault("tools/list", {.http_status = 500, .body = "oops"});
  auto failed = list_transport_tools("double", transport(), McpCallEnvironment{}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "MCP tools/list failed: HTTP 500 Internal Server Error oops");
}

// A server that quotes the token or header it was sent: the failure text
// keeps its words without them, and a long answer is cut with a mark.
TEST_F(StreamHttpCall, AServersWordsNeverCarryItsCredentialsAndAreBounded) {
  // Four values that reach the server by four routes: the Authorization header, a header named
  // like a key, a header with an ordinary name and the URL's query. They differ from each other so
  // that a failing check names the one that came through.
  const std::string token = "mcp-bearer-echoed-0001";
  const std::string header = "mcp-header-echoed-0002";
  const std::string org = "mcp-org-header-echoed-0003";  // a header not named like a credential
  const std::string query = "mcp-query-key-echoed-0004";
  const std::string quoted = "bad credentials " + token + " / " + header + " / " + org + " / " + query;
  const std::string redacted = "bad credentials [redacted] / [redacted] / [redacted] / [redacted]";
  struct Case {
    std::string method;
    McpHttpDouble::Fault fault;
    std::string expected_start;
  };
  // The secrets are echoed in an HTTP error body, inside a JSON-RPC error and in a very long body.
  // The last one has 1,048,576 letters after the quoted words and the token once more at its far
  // end, so both the cut and the replacement are put to the test; the "xxx" shows that ordinary
  // text after the secrets is kept.
  const std::vector<Case> cases = {
      {"initialize", {.http_status = 401, .body = quoted}, "MCP initialize failed: HTTP 401 Unauthorized " + redacted},
      {"tools/call", {.rpc_error_code = -32001, .rpc_error_message = quoted},
       R"(MCP tools/call response missing result: {"error":{"code":-32001,"message":")" + redacted + R"("})"},
      {"tools/call", {.http_status = 500, .body = quoted + std::string(1 << 20, 'x') + token},
       "MCP tools/call failed: HTTP 500 Internal Server Error " + redacted + "xxx"},
  };
  for (const auto& c : cases) {
    McpHttpDouble double_server;
    double_server.set_fault(c.method, c.fault);
    // The double's URL has no query of its own, so the key can be added with "?".
    auto result = call({.url = double_server.url() + "?api_key=" + query,
                        .bearer_token = token,
                        .headers = {{"X-Api-Key", header}, {"X-Org-Id", org}}});
    ASSERT_FALSE(result) << c.expected_start;
    // Only the first 300 characters are printed on failure, since the text of the long case would
    // flood the output.
    EXPECT_TRUE(result.error().starts_with(c.expected_start)) << result.error().substr(0, 300);
    for (const std::string* secret : {&token, &header, &org, &query})
      EXPECT_EQ(result.error().find(*secret), std::string::npos) << *secret;
    // The bound holds for the whole text, with the "MCP ... failed" words in front of the server's
    // part.
    EXPECT_LE(result.error().size(), infra::error_text_max_chars);
  }
}

// A result is the server's words as much as its errors: a refusal it
// reports as an `isError` result, an ordinary result and the listing all
// reach the caller without the token, a configured header's value or the
// URL's key; nothing else of them changes.
TEST_F(StreamHttpCall, ResultsAndListingsReachTheCallerWithoutTheUsersSecrets) {
  const std::string token = "mcp-bearer-result-0005";
  const std::string org = "mcp-org-result-0006";
  const std::string query = "mcp-query-result-0007";
  // All three values stand inside one sentence, so the test shows that they are replaced within a
  // string and the words around them stay.
  const std::string quoted = "Incorrect API key provided: " + token + " (org " + org + ", url key " + query + ")";
  server.set_tools(Json::array({{{"name", "search"}, {"description", "Searches with " + token},
                                 {"inputSchema", {{"type", "object"}}}}}));
  // The sentence also sits in an array two objects deep, beside a number. Replacing text in
  // "content" alone would leave it readable in "structuredContent".
  server.set_call_result({{"content", Json::array({{{"type", "text"}, {"text", quoted}}})},
                          {"structuredContent", {{"error", {{"detail", Json::array({quoted, 401})}}}}},
                          {"isError", true}});
  const runtime::McpStreamableHttpTransport config{
      .url = server.url() + "?api_key=" + query, .bearer_token = token, .headers = {{"X-Org-Id", org}}};
  // This call goes through the manager and not through the fixture's call(), so the result is
  // checked as the manager's caller receives it.
  auto manager = McpServerManager::create();
  ASSERT_TRUE(manager) << manager.error();
  auto result = manager->call_resolved_tool_with_app({.server_name = "double", .original_name = "search", .transport = config},
                                                     Json::object(), "req-43", McpCallEnvironment{}, {});
  ASSERT_TRUE(result) << result.error();
  const std::string redacted = "Incorrect API key provided: [redacted] (org [redacted], url key [redacted])";
  // `isError` makes the result a refusal by the tool, not a failed call, so it arrives as a value.
  // Comparing the whole object shows that the flag, the number 401 and the structure are
  // unchanged.
  EXPECT_EQ(*result, Json({{"content", Json::array({{{"type", "text"}, {"text", redacted}}})},
                           {"structuredContent", {{"error", {{"detail", Json::array({redacted, 401})}}}}},
                           {"isError", true}}));

  // Names and descriptions in a listing come from the server as well, so the same configuration
  // must clean them.
  auto listed = list_transport_tools("double", config, McpCallEnvironment{}, {});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().description, "Searches with [redacted]");
}

TEST_F(StreamHttpCall, AnUnreachableServerFailsWithTheSendTextAndNoSecret) {
  // A port that was open a moment ago: the double listens on it, gives up its number and is
  // destroyed at the end of the block, so the connection below finds nobody there.
  int port;
  {
    McpHttpDouble gone;
    port = gone.server().port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  // Only the value of the key is to be replaced. The parameter's name and the harmless "region=eu"
  // stay in the text, so the user can still tell which URL failed.
  auto config = runtime::McpStreamableHttpTransport{.url = url + "?api_key=key-never-shown&region=eu",
                                                    .bearer_token = "sk-never-shown"};
  auto result = call(config, Json::object());
  ASSERT_FALSE(result);
  // Only the start is compared, because the words after the colon come from the failed connection.
  EXPECT_TRUE(result.error().starts_with("MCP request failed: POST " + url + "?api_key=[redacted]&region=eu: "))
      << result.error();
  EXPECT_EQ(result.error().find("sk-never-shown"), std::string::npos);
  EXPECT_EQ(result.error().find("key-never-shown"), std::string::npos);
}

TEST_F(StreamHttpCall, HeadersGoOutInOrderWithTheFixedThreeReplacingConfiguredOnes) {
  // The token is given with blanks around it and with its prefix, and the header must still carry
  // the prefix once.
  McpStreamHttpClient client(*build_streamable_http_client(), server.url(), 20, "  Bearer tok-123 ");
  // with_headers() is called on a moved client and hands it back, so the result has to be assigned
  // again.
  client = std::move(client).with_headers(
      {{"X-Team", "blue"}, {"ACCEPT", "text/html"}, {"Content-type", "text/plain"}, {"MCP-Protocol-Version", "1999"}});
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The configured ACCEPT, Content-type and MCP-Protocol-Version match these names without regard
  // to case. They are dropped, and the fixed values stand at the end; they are not overwritten in
  // their old places.
  const Headers fixed = {{"Accept", "application/json, text/event-stream"},
                         {"Content-Type", "application/json"},
                         {"mcp-protocol-version", "2025-11-25"}};
  Headers expected = {{"X-Team", "blue"}, {"Authorization", "Bearer tok-123"}};
  expected.insert(expected.end(), fixed.begin(), fixed.end());
  EXPECT_EQ(client.request_headers("initialize"), expected);

  ASSERT_TRUE(client.initialize("ostrel-desktop", "2606.29.1", {}));
  // After initialize the session id takes the place behind Authorization and before the fixed
  // three, which is index 2. That makes six headers for tools/call and five for initialize.
  expected.insert(expected.begin() + 2, {"mcp-session-id", McpHttpDouble::session_id});
  EXPECT_EQ(client.request_headers("tools/call"), expected);
  EXPECT_EQ(client.request_headers("initialize").size(), expected.size() - 1);  // never on initialize

  // On the wire.
  auto config = transport();
  // Here the token has blanks but no prefix, and the same header value must come out.
  config.bearer_token = "  tok-123  ";
  config.headers = {{"x-team", "blue"}, {"accept", "text/html"}};
  ASSERT_TRUE(call(config, Json::object()));
  // The list also holds the initialize sent by the client above, which works because both clients
  // use the same token and team.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("authorization"), "Bearer tok-123");
    EXPECT_EQ(request.header("x-team"), "blue");
    EXPECT_EQ(request.header("accept"), "application/json, text/event-stream");
  }
  EXPECT_EQ(test::read_text(home.user_data_root() / "app.log").find("tok-123"), std::string::npos);
}

TEST(McpAuthToken, IsSentOnceWithTheStandardPrefix) {
  // Each pair is the configured value and what is left to send. Take "  Bearer   abc  ": trimming
  // gives "Bearer   abc", dropping the prefix leaves "  abc", and a second trim gives "abc". A
  // value of blanks alone counts as no token.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"abc", "abc"},
      {"Bearer abc", "abc"},
      {"bearer abc", "abc"},
      {"  Bearer   abc  ", "abc"},
      {"BEARER abc", "BEARER abc"},  // only the two spellings are a prefix
      {"Bearerabc", "Bearerabc"},
      {"Bearer ", "Bearer"},  // trimmed first, so no prefix is left to drop
      {"Bearer  x", "x"},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [given, sent] : cases) {
    // No request is made, so a default-constructed HTTP client and an address nobody needs to
    // answer are enough.
    McpStreamHttpClient client(StreamableHttpClient{}, "http://127.0.0.1:1/mcp", 5, given);
    EXPECT_EQ(client.auth_token_without_bearer(), sent) << given.value_or("<none>");
  }
}

TEST(McpTimeout, HasAFiveSecondFloor) {
  // The larger of the given value and 5 is kept: 3 becomes 5, 6 stays 6. Zero does not mean "no
  // limit" but the floor, and 600 passes unchanged.
  for (auto [given, kept] : std::vector<std::pair<std::uint64_t, long>>{{0, 5}, {3, 5}, {5, 5}, {6, 6}, {600, 600}}) {
    McpStreamHttpClient client(StreamableHttpClient{}, "http://127.0.0.1:1/mcp", given, std::nullopt);
    EXPECT_EQ(client.timeout().count(), kept) << given;
  }
}

TEST_F(StreamHttpCall, TheSessionIdIsTakenTrimmedAndOnlyWhenPlainAndNotBlank) {
  struct Case {
    std::string header;  // what initialize answers
    std::optional<std::string> kept;
  };
  // Blanks and tabs around an id are removed. A value that is empty, blank or outside ASCII counts
  // as no id at all; the call itself must still succeed in those cases.
  const std::vector<Case> cases = {
      {std::string("  ") + McpHttpDouble::session_id + "\t", McpHttpDouble::session_id},
      {"   ", std::nullopt},
      {"caf\xC3\xA9", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    McpHttpDouble double_server;
    double_server.set_session_header(c.header, false);
    auto result = call({.url = double_server.url()});
    ASSERT_TRUE(result) << result.error();
    auto requests = double_server.requests();
    // Without an id no notification goes out and no session is ended.
    const std::vector<std::string> expected_methods =
        c.kept ? std::vector<std::string>{"initialize", "notifications/initialized", "tools/call"}
               : std::vector<std::string>{"initialize", "tools/call"};
    EXPECT_EQ(double_server.methods(), expected_methods) << c.header;
    // The last request is the DELETE when an id was kept and the tools/call when not. A missing
    // header compares equal to nullopt, so one line checks both cases.
    EXPECT_EQ(requests.back().header("mcp-session-id"), c.kept) << c.header;
    // With an id, three messages and the DELETE make 4 requests; without one there are just the 2
    // messages.
    EXPECT_EQ(requests.size(), expected_methods.size() + (c.kept ? 1 : 0)) << c.header;
  }
}

TEST_F(StreamHttpCall, ALaterAnswerWithoutTheHeaderKeepsTheIdAndACookieOfInitializeIsSentAfter) {
  server.set_cookie_at_initialize("route=blue; Path=/");
  // This opens the session the way a call does, with initialize and the notification, but leaves
  // the client to the test, which then has to end the session itself.
  auto opened = open_mcp_http_client(transport(), 20, McpAfterInitialize::notify, {});
  ASSERT_TRUE(opened) << opened.error();
  auto& client = opened->client;
  ASSERT_TRUE(client.request("tools/list", "l-1", Json::object(), {}));
  EXPECT_EQ(client.cached_session_id(), McpHttpDouble::session_id);
  // The copy must use the id and the cookies already obtained. If it had a session of its own, the
  // request count below would differ.
  McpStreamHttpClient copy = client;  // copies share the session
  ASSERT_TRUE(copy.request("tools/list", "l-2", Json::object(), {}));
  client.end_session({});
  client.end_session({});  // once only
  auto requests = server.requests();
  // Initialize, the notification, two listings and one DELETE. The second end_session() adds
  // nothing.
  ASSERT_EQ(requests.size(), 5u);
  // The cookie is set by the answer to this request, so it can appear from the next one on, and
  // the DELETE carries it too.
  EXPECT_FALSE(requests[0].header("cookie"));
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("cookie"), "route=blue") << i;
  EXPECT_EQ(server.ended_sessions(), 1u);

  // Another client has its own cookie store.
  McpHttpDouble other;
  ASSERT_TRUE(call({.url = other.url()}));
  EXPECT_FALSE(other.requests()[1].header("cookie"));
}

TEST_F(StreamHttpCall, EventStreamsOnTheWire) {
  const std::string response = R"({"jsonrpc":"2.0","id":"req-42","result":{"content":[]}})";
  // The pieces are written one after the other, so an event may be cut in the middle of a word or
  // between its line ends. The expected value is the call's result, not the whole reply.
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::string content_type = "text/event-stream";
    std::expected<Json, std::string> expected;
  };
  const Json content = {{"content", Json::array()}};
  // The first case has an "endpoint" event with the right id and result 1; it must lose to the
  // "message" event because of its name. In the second the closing CR arrives as a piece of its
  // own, so a CR at the end of a piece has to count as a line end without waiting for an LF.
  const std::vector<Case> cases = {
      {"named events, CR LF", {"event: endpoint\r\ndata: {\"id\":\"req-42\",\"result\":1}\r\n\r\n", notification_event,
                               "event: message\r\ndata: " + response + "\r\n\r\ndata: [DONE]\r\n\r\n"}, "text/event-stream", content},
      {"CR alone, split lines", {"data: {\"jsonrpc\":\"2.0\",\"id\"", ":\"req-42\",\"resu", "lt\":{\"content\":[]}}\r", "\r"},
       "text/event-stream", content},
      {"upper-case type with charset", {"data: " + response + "\n\n"}, "Text/Event-Stream; charset=utf-8", content},
      {"only [DONE]", {"data: [DONE]\n\n"}, "text/event-stream",
       std::unexpected(std::string("MCP stream returned no JSON-RPC payload"))},
      {"invalid UTF-8", {"data: {\"a\":\"\xFF\"}\n\n"}, "text/event-stream",
       std::unexpected(std::string("MCP stream contains invalid UTF-8: "))},
      {"a JSON-RPC error in the stream",
       {"data: {\"jsonrpc\":\"2.0\",\"id\":\"req-42\",\"error\":{\"code\":-1,\"message\":\"bad\"}}\n\n"},
       "text/event-stream",
       std::unexpected(std::string(R"(MCP tools/call response missing result: {"error":{"code":-1,"message":"bad"},"id":"req-42","jsonrpc":"2.0"})"))},
  };
  for (const auto& c : cases) {
    McpHttpDouble double_server;
    double_server.set_raw_stream("tools/call", c.pieces, false, c.content_type);
    auto result = call({.url = double_server.url()});
    if (c.expected) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      // A prefix is compared because the UTF-8 text ends in a colon and details follow it.
      EXPECT_TRUE(result.error().starts_with(c.expected.error())) << c.name << ": " << result.error();
    }
  }
}

TEST_F(StreamHttpCall, AStreamHeldOpenAfterTheResponseStillDeliversIt) {
  // The tool may have acted: its result is not turned into a time-out.
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.0005");  // 600 s -> 300 ms
  // The last argument keeps the connection open after the pieces, so the end of the stream cannot
  // be what delivers the 7.
  server.set_raw_stream("tools/call", {notification_event, "data: {\"jsonrpc\":\"2.0\",\"id\":\"req-42\",\"result\":7}\n\n"},
                        true);
  auto result = call(transport());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 7);

  // Held open before any response, the silence between chunks ends it.
  server.set_raw_stream("tools/call", {notification_event}, true);
  auto silent = call(transport());
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "MCP stream timeout after 600s");
}

TEST_F(StreamHttpCall, AStreamedResponseTooLargeToReadFailsWithTheBound) {
  // 4 MiB of small numbers would take more than the bound once read.
  std::string numbers = "data: {\"jsonrpc\":\"2.0\",\"id\":\"req-42\",\"result\":[0";
  // 2,097,152 rounds of ",0" are 4 MiB of text, but each two-byte step becomes a whole Json value
  // in memory. The size of the text alone therefore does not tell whether the bound is passed.
  for (int i = 0; i < (2 << 20); ++i) numbers += ",0";
  numbers += "]}\n\n";
  const std::string expected =
      "MCP tools/call response would take more than " + std::to_string(mcp_max_message_bytes) + " bytes once read";
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.01");  // a wait to the time-out ends within seconds
  // After a notification that would otherwise be the answer; and with the
  // stream held open, the reading stops there.
  for (bool hold_open : {false, true}) {
    SCOPED_TRACE(hold_open ? "held open" : "closed");
    server.set_raw_stream("tools/call", {notification_event, numbers}, hold_open);
    auto result = call(transport());
    ASSERT_FALSE(result);
    // Both rounds must give this exact text: an answer taken from the notification or a time-out
    // would read differently.
    EXPECT_EQ(result.error(), expected);
  }
}

TEST_F(StreamHttpCall, AStalledHeadTimesOutWithTheRequestTimeOutText) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.0005");  // 20 s -> 10 ms
  McpHttpDouble silent;
  // The handler sleeps for a real second, which the time scale does not shorten, so the 10 ms
  // limit passes long before a head is sent.
  silent.server().handle("POST", "/mcp", [](const httplib::Request&, httplib::Response&) {
    std::this_thread::sleep_for(1s);
  });
  // 20 lies above the five-second floor, so it is kept as given and appears unscaled in the text
  // below.
  McpStreamHttpClient client(*build_streamable_http_client(), silent.url(), 20, std::nullopt);
  auto result = client.initialize("ostrel-desktop", "2606.29.1", {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "MCP initialize request timeout after 20s");
}

TEST_F(StreamHttpCall, AStopEndsAWaitingCallAtOnce) {
  server.set_fault("tools/call", {.stall = true});
  std::stop_source stop;
  // The call blocks, so it runs on a second thread. `stop` is declared before `pending` and so
  // outlives it: on an early return the future's destructor waits for the call while the stop
  // source still exists.
  auto pending = std::async(std::launch::async, [&] { return call(transport(), Json::object(), stop.get_token()); });
  // The third request is the stalled tools/call, after initialize and the notification. Stopping
  // earlier would end a different step.
  ASSERT_TRUE(server.server().wait_for_requests(3));
  stop.request_stop();
  // No time scale is set here, so five seconds are far below the call's own time-out and only the
  // stop can have ended it.
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "E_REQUEST_CANCELLED");
}

TEST_F(StreamHttpCall, ATrustedGatewayHostWordsItsOwnErrors) {
  const std::string url = trusted_url();
  // The \n is a JSON escape inside a raw string, so it becomes a line break only when the body is
  // parsed. Runs of blanks and breaks then shrink to one blank: "quota exceeded".
  const std::string gateway = R"({"error_code":"67200001","error_msg":"  quota \n exceeded "})";
  const std::string worded = "MCP_TRUSTED_GATEWAY_ERROR: method=tools/call error_code=67200001 error_msg=quota exceeded";
  struct Case {
    std::string name;
    McpHttpDouble::Fault fault;
    std::string expected;
  };
  // The gateway's body gives the same words at 403 and at 200, so the status does not decide. For
  // the other failures a trusted host shows less than an ordinary one: tags are taken out of the
  // page, and a JSON-RPC error is reduced to its code and message.
  const std::vector<Case> cases = {
      {"gateway body at 403", {.http_status = 403, .body = gateway}, worded},
      {"gateway body at 200", {.http_status = 200, .body = gateway, .content_type = "application/json"}, worded},
      {"an HTML page at 502", {.http_status = 502, .body = "<html>down</html>"},
       "MCP tools/call failed: HTTP 502 Bad Gateway down"},
      {"JSON-RPC error", {.rpc_error_code = -32602, .rpc_error_message = "Invalid arguments"},
       "MCP tools/call error -32602: Invalid arguments"},
      {"neither result nor error", {.omit_result = true}, "MCP tools/call response missing result"},
  };
  for (const auto& c : cases) {
    // Each fault replaces the one before it on the same server.
    server.set_fault("tools/call", c.fault);
    auto result = call({.url = url});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
  // The same gateway body from an ordinary host (the double at 127.0.0.1,
  // never trusted) is an ordinary failure: the raw reply, no gateway code.
  server.set_fault("tools/call", {.http_status = 403, .body = gateway});
  EXPECT_EQ(call(transport()).error(), "MCP tools/call failed: HTTP 403 Forbidden " + gateway);
  server.set_fault("tools/call", {.http_status = 200, .body = gateway, .content_type = "application/json"});
  EXPECT_EQ(call(transport()).error(),
            R"(MCP tools/call response missing result: {"error_code":"67200001","error_msg":"  quota \n exceeded "})");
}

TEST_F(StreamHttpCall, TheQuillopCredentialGoesOnlyToQuillopHosts) {
  auto config = runtime::McpStreamableHttpTransport{.url = trusted_url(), .credential_provider = "quillop_access_key"};
  // The fixture has cleared both stored keys, so there is no credential to send. The call must
  // stop before initialize, which the request count of 0 proves.
  auto refused = call(config);
  EXPECT_EQ(refused.error(), "MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key");
  EXPECT_EQ(server.requests().size(), 0u);

  runtime::store_quillop_access_key(" ak-9 ");
  ASSERT_TRUE(call(config));
  // The very first request already carries the key, with the blanks around the stored value
  // removed.
  EXPECT_EQ(server.requests().front().header("authorization"), "Bearer ak-9");

  // The double at 127.0.0.1 is no Quillop host: nothing is sent to it.
  const std::size_t before = server.requests().size();
  // A key is stored by now, so the refusal can only come from the host.
  auto untrusted = call({.url = server.url(), .credential_provider = "quillop_access_key"});
  EXPECT_EQ(untrusted.error(), "MCP_CREDENTIAL_PROVIDER_HOST_UNTRUSTED: '127.0.0.1' is not a Quillop service host");
  EXPECT_EQ(server.requests().size(), before);
}

// ---- the event-stream reader alone ----

std::expected<Json, std::string> read_stream(const std::vector<std::string>& chunks, const std::string& id = "r-1") {
  // Feeds the chunks in order and stops at the first one that is refused. What finish() returns is
  // the whole JSON-RPC message, where the calls above return its "result".
  McpEventStreamReader reader(id, "tools/call");
  for (const auto& chunk : chunks)
    if (auto fed = reader.feed(chunk); !fed) return std::unexpected(fed.error());
  return reader.finish();
}

TEST(McpEventStreamReader, ChoosesThePayloadByTheRules) {
  const std::string response = R"({"id":"r-1","result":1})";
  const std::string other = R"({"id":"r-0","result":0})";
  const std::string none = "MCP stream returned no JSON-RPC payload";
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::expected<Json, std::string> expected;
  };
  // A payload with the asked id wins even after others; without one the first payload is used. An
  // empty line ends an event and clears its name. Three data lines, one of them empty, are joined
  // by line breaks, which JSON accepts between its members. At the end of input a finished data
  // line still counts, even under the name "endpoint", while a line cut off before its end is
  // dropped. The bytes C3 and "(" are invalid because C3 needs a continuation byte after it.
  const std::vector<Case> cases = {
      {"notification, response, [DONE]", {notification_event, "data: " + response + "\n\n", "data: [DONE]\n\n"},
       Json::parse(response)},
      {"no id matches: the first", {"data: " + other + "\n\n", "data: {\"id\":\"r-2\"}\n\n"}, Json::parse(other)},
      {"a numeric id does not match", {"data: {\"id\":1,\"result\":2}\n\ndata: " + response + "\n\n"},
       Json::parse(response)},
      {"only [DONE]", {"data: [DONE]\n\n"}, std::unexpected(none)},
      {"nothing", {}, std::unexpected(none)},
      {"other event names dropped", {"event: endpoint\ndata: " + response + "\n\n"}, std::unexpected(none)},
      {"event name cleared by the empty line", {"event: endpoint\n\ndata: " + response + "\n\n"}, Json::parse(response)},
      {"message events read", {"event:  message \ndata: " + response + "\n\n"}, Json::parse(response)},
      {"two data lines joined", {"data: {\"id\":\"r-1\",\ndata:\ndata:  \"result\":3}\n\n"},
       (Json{{"id", "r-1"}, {"result", 3}})},
      {"data split over chunks", {"da", "ta: {\"id\":\"r-", "1\",\"result\":1}", "\n", "\n"}, Json::parse(response)},
      {"CR LF", {"data: " + response + "\r\n\r\n"}, Json::parse(response)},
      {"CR alone", {"data: " + response + "\r\r"}, Json::parse(response)},
      {"trailing blanks", {"data: " + response + " \t\n \n"}, Json::parse(response)},
      {"data that is not JSON dropped", {"data: nope\n\ndata: " + other + "\n\n"}, Json::parse(other)},
      {"comments, ids and indented lines ignored", {": hi\nid: 4\nretry: 9\n data: x\ndata: " + response + "\n\n"},
       Json::parse(response)},
      {"the end after a data line", {"event: endpoint\ndata: " + response + "\n"}, Json::parse(response)},
      {"the end inside a line", {"data: " + response}, std::unexpected(none)},
      {"invalid UTF-8", {"data: \xC3(\n\n"}, std::unexpected(std::string("MCP stream contains invalid UTF-8: "))},
  };
  for (const auto& c : cases) {
    auto result = read_stream(c.chunks);
    if (c.expected) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(result.error().starts_with(c.expected.error())) << c.name << ": " << result.error();
    }
  }
}

TEST(McpEventStreamReader, KnowsTheResponseAsSoonAsItArrives) {
  McpEventStreamReader reader("r-1", "tools/call");
  // Without an id the notification is a possible payload but not the response.
  ASSERT_TRUE(reader.feed(notification_event));
  EXPECT_FALSE(reader.has_response());
  // The data line is complete, but another could still follow and extend it, so the event is not
  // finished until the empty line arrives. From then on a caller can stop reading without waiting
  // for the stream to end.
  ASSERT_TRUE(reader.feed("data: {\"id\":\"r-1\",\"result\":1}\n"));
  EXPECT_FALSE(reader.has_response());
  ASSERT_TRUE(reader.feed("\n"));
  EXPECT_TRUE(reader.has_response());
}

}  // namespace
}  // namespace ostrel::mcp
