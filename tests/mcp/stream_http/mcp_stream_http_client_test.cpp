// The streamable-HTTP MCP client against the loopback double: the call
// sequence, the session id, answer forms, faults, time-outs and cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "infra/log/log.hpp"
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "support/mcp_http_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using test::McpHttpDouble;
using namespace std::chrono_literals;

class StreamHttpCall : public ::testing::Test {
 protected:
  StreamHttpCall() { infra::reset_log_state_for_tests(); }
  ~StreamHttpCall() override { infra::reset_log_state_for_tests(); }

  runtime::McpStreamableHttpTransport transport() const { return {.url = server.url()}; }

  std::expected<Json, std::string> call(const runtime::McpStreamableHttpTransport& config, const Json& arguments,
                                        std::stop_token stop = {}) {
    return perform_transport_tool_call("double", config, "search", arguments, "req-42", McpCallEnvironment{}, stop);
  }

  test::TempHome home;
  McpHttpDouble server;
};

TEST_F(StreamHttpCall, InitializesNotifiesThenCallsWithTheSessionIdInEveryAnswerForm) {
  for (auto form : {McpHttpDouble::AnswerForm::json, McpHttpDouble::AnswerForm::event_stream,
                    McpHttpDouble::AnswerForm::split_frames}) {
    McpHttpDouble double_server;
    double_server.set_answer_form(form);
    double_server.set_call_result({{"content", {{{"type", "text"}, {"text", "found 3"}}}}, {"isError", false}});
    auto result = call({.url = double_server.url()}, {{"q", "ostrich"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"content", {{{"type", "text"}, {"text", "found 3"}}}}, {"isError", false}}));

    EXPECT_EQ(double_server.methods(), (std::vector<std::string>{"initialize", "notifications/initialized", "tools/call"}));
    auto messages = double_server.messages();
    EXPECT_EQ(messages[0]["params"]["clientInfo"], (Json{{"name", "ostrel-desktop"}, {"version", "2606.29.1"}}));
    EXPECT_EQ(messages[2]["id"], "req-42");
    EXPECT_EQ(messages[2]["params"], (Json{{"name", "search"}, {"arguments", {{"q", "ostrich"}}}}));

    // The session ends with a DELETE naming it once the call is answered.
    auto requests = double_server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_EQ(double_server.ended_sessions(), 1u);
    EXPECT_FALSE(requests[0].header("mcp-session-id"));
    for (std::size_t i = 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].header("mcp-session-id"), McpHttpDouble::session_id);
      EXPECT_EQ(requests[i].header("mcp-protocol-version"), "2025-06-18");
    }
    EXPECT_EQ(requests[0].header("accept"), "application/json, text/event-stream");
  }
}

TEST_F(StreamHttpCall, PassesNullAndArrayArgumentsUnchanged) {
  for (const Json& arguments : {Json(nullptr), Json::array({1, "two"}), Json("text")}) {
    auto result = call(transport(), arguments);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(server.messages().back()["params"]["arguments"], arguments);
  }
}

TEST_F(StreamHttpCall, EachFailingStepEndsTheCallWithItsText) {
  struct Case {
    std::string method;
    McpHttpDouble::Fault fault;
    std::string expected;
    std::size_t messages_sent;
    std::size_t sessions_ended;  // a session the server handed out is ended whatever failed after
  };
  const std::vector<Case> cases = {
      {"initialize", {.http_status = 500, .body = "  upstream exploded \n"},
       "MCP request 'initialize' failed with HTTP status 500: upstream exploded", 1, 0},
      {"initialize", {.http_status = 401}, "MCP request 'initialize' failed with HTTP status 401", 1, 0},
      {"notifications/initialized", {.http_status = 400, .body = "no"},
       "MCP request 'notifications/initialized' failed with HTTP status 400: no", 2, 1},
      {"tools/call", {.rpc_error_code = -32602, .rpc_error_message = "Invalid arguments"},
       "MCP error -32602: Invalid arguments", 3, 1},
      {"tools/call", {.omit_result = true}, "MCP response to 'tools/call' carries no result", 3, 1},
      {"initialize", {.omit_result = true}, "MCP response to 'initialize' carries no result", 1, 1},
  };
  for (const auto& c : cases) {
    for (auto form : {McpHttpDouble::AnswerForm::json, McpHttpDouble::AnswerForm::split_frames}) {
      McpHttpDouble double_server;
      double_server.set_answer_form(form);
      double_server.set_fault(c.method, c.fault);
      auto result = call({.url = double_server.url()}, Json::object());
      ASSERT_FALSE(result) << c.expected;
      EXPECT_EQ(result.error(), c.expected);
      EXPECT_EQ(double_server.messages().size(), c.messages_sent) << c.expected;
      EXPECT_EQ(double_server.ended_sessions(), c.sessions_ended) << c.expected;
    }
  }
}

TEST_F(StreamHttpCall, AnUnreachableServerFailsWithTheUrlAndNoSecret) {
  int port;
  {
    McpHttpDouble gone;
    port = gone.server().port();
  }
  auto config = runtime::McpStreamableHttpTransport{.url = "http://127.0.0.1:" + std::to_string(port) + "/mcp",
                                                    .bearer_token = "sk-never-shown"};
  auto result = call(config, Json::object());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("MCP request 'initialize' failed: ")) << result.error();
  EXPECT_EQ(result.error().find("sk-never-shown"), std::string::npos);
}

TEST_F(StreamHttpCall, SendsTheBearerTokenAndConfiguredHeadersButNeverOverridesProtocolHeaders) {
  auto config = transport();
  config.bearer_token = "  tok-123  ";
  config.headers = {{"X-Team", "blue"}, {"Accept", "text/html"}, {"Authorization", "Basic xyz"}};
  ASSERT_TRUE(call(config, Json::object()));
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("authorization"), "Bearer tok-123");
    EXPECT_EQ(request.header("x-team"), "blue");
    EXPECT_EQ(request.header("accept"), "application/json, text/event-stream");
  }
  EXPECT_EQ(test::read_text(home.user_data_root() / "app.log").find("tok-123"), std::string::npos);
}

TEST_F(StreamHttpCall, TheCredentialProviderUsesTheSignedInKeyOrFailsBeforeConnecting) {
  auto config = transport();
  config.credential_provider = "quillop_access_key";
  McpCallEnvironment signed_out{.signed_in_access_key = [] { return std::optional<std::string>(); }};
  auto refused = perform_transport_tool_call("double", config, "search", Json::object(), "r", signed_out, {});
  EXPECT_EQ(refused.error(), "MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key");
  EXPECT_EQ(server.requests().size(), 0u);

  McpCallEnvironment signed_in{.signed_in_access_key = [] { return std::optional<std::string>(" ak-9 "); }};
  ASSERT_TRUE(perform_transport_tool_call("double", config, "search", Json::object(), "r", signed_in, {}));
  EXPECT_EQ(server.requests().front().header("authorization"), "Bearer ak-9");
}

TEST(ResolveHttpAuthToken, PrefersTheConfiguredTokenThenTheSignedInKey) {
  struct Case {
    std::optional<std::string> bearer;
    bool provider;
    std::optional<std::string> signed_in;
    std::expected<std::optional<std::string>, std::string> expected;
  };
  const std::string required = "MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key";
  const std::vector<Case> cases = {
      {" tok ", false, std::nullopt, std::optional<std::string>("tok")},
      {" tok ", true, "key", std::optional<std::string>("tok")},
      {"   ", true, " key ", std::optional<std::string>("key")},
      {std::nullopt, true, "key", std::optional<std::string>("key")},
      {std::nullopt, true, std::nullopt, std::unexpected(required)},
      {std::nullopt, true, "  ", std::unexpected(required)},
      {"", false, "key", std::optional<std::string>()},
      {std::nullopt, false, std::nullopt, std::optional<std::string>()},
  };
  for (const auto& c : cases) {
    auto token = resolve_http_auth_token(c.bearer, c.provider, [&] { return c.signed_in; });
    EXPECT_EQ(token, c.expected) << c.bearer.value_or("<none>") << " " << c.provider;
  }
}

TEST_F(StreamHttpCall, AStalledAnswerTimesOutWithTheRequestTimeOut) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.0005");  // 600 s -> 300 ms
  server.set_fault("tools/call", {.stall = true});
  auto result = call(transport(), Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "MCP request 'tools/call' timed out after 600 seconds");
}

TEST_F(StreamHttpCall, TheRequestTimeOutHasAFiveSecondFloor) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.02");  // 5 s -> 100 ms
  server.set_fault("initialize", {.stall = true});
  McpStreamHttpClient client(*build_streamable_http_client(), server.url(), 1s, std::nullopt);
  auto started = std::chrono::steady_clock::now();
  auto result = client.initialize("ostrel-desktop", "2606.29.1", {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "MCP request 'initialize' timed out after 5 seconds");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 90ms);  // the scaled floor, not the scaled 1 s
}

TEST_F(StreamHttpCall, AStopEndsAWaitingCallAtOnce) {
  server.set_fault("tools/call", {.stall = true});
  std::stop_source stop;
  auto pending = std::async(std::launch::async, [&] { return call(transport(), Json::object(), stop.get_token()); });
  ASSERT_TRUE(server.server().wait_for_requests(3));
  stop.request_stop();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "E_REQUEST_CANCELLED");
}

TEST_F(StreamHttpCall, ProbeListsToolsAndRefusesAServerWithoutAny) {
  // A tool that runs only as a task is left out; "optional" and "forbidden" ones are called plainly.
  server.set_tools({{{"name", "search"}, {"description", "Finds"}, {"inputSchema", {{"type", "object"}}}},
                    {{"name", ""}},
                    {{"description", "nameless"}},
                    {{"name", "research"}, {"execution", {{"taskSupport", "required"}}}},
                    {{"name", "fetch"}, {"description", 7}, {"execution", {{"taskSupport", "optional"}}}},
                    {{"name", "count"}, {"execution", {{"taskSupport", "forbidden"}}}}});
  auto tools = probe_transport("double", transport(), McpCallEnvironment{}, {});
  ASSERT_TRUE(tools) << tools.error();
  ASSERT_EQ(tools->size(), 3u);
  EXPECT_EQ((*tools)[2].name, "count");
  EXPECT_EQ((*tools)[0].name, "search");
  EXPECT_EQ((*tools)[0].description, "Finds");
  EXPECT_EQ((*tools)[0].input_schema, (Json{{"type", "object"}}));
  EXPECT_EQ((*tools)[1].name, "fetch");
  EXPECT_EQ((*tools)[1].description, "");
  EXPECT_EQ(server.methods(), (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list"}));
  EXPECT_EQ(server.ended_sessions(), 1u);

  server.set_tools(Json::array());
  auto none = probe_transport("double", transport(), McpCallEnvironment{}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "MCP_SERVER_HAS_NO_TOOLS: 'double' did not expose any tools");
}

}  // namespace
}  // namespace ostrel::mcp
