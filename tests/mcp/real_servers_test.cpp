// Tool calls and listings against real MCP servers installed from npm
// (tests/mcp/servers, installed by scripts/setup): server-everything over
// stdio and streamable HTTP, server-filesystem over stdio.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "infra/net/http_client.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "mcp/mcp_servers/mcp_tool_probes.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using namespace std::chrono_literals;

// Gives "" when the result has no content, when the list is empty or when the first item has no
// text, such as an image. The key is checked first because indexing a const Json with a missing
// key is not allowed.
std::string first_text(const Json& result) {
  if (!result.contains("content") || result["content"].empty()) return "";
  return result["content"][0].value("text", "");
}

std::vector<std::string> names_of(const std::vector<McpListedTool>& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.name);
  return names;
}

// Compares whole names, so "echo" does not match a longer tool name that contains it.
bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

// A tools/list request in the session `session`, sent by hand.
std::expected<infra::HttpResponse, infra::HttpError> post_with_session(const std::string& url,
                                                                      const std::string& session) {
  // Goes around the client on purpose, so a test can present a session id the client has already
  // given up. A refusal by the server still arrives as a response with its status; the error side
  // is for requests that got no response.
  return infra::http_send({.method = "POST",
                           .url = url,
                           .headers = {{"Content-Type", "application/json"},
                                       {"Accept", "application/json, text/event-stream"},
                                       {"mcp-session-id", session},
                                       {"mcp-protocol-version", "2025-11-25"}},
                           .body = R"({"jsonrpc":"2.0","id":9,"method":"tools/list","params":{}})",
                           .total_timeout = std::chrono::seconds(10)});
}

// The tests share one way of reading results. An empty expected means the call itself did not work
// and carries a message, while a tool that refuses its arguments gives a value with isError set.
// That is why each result is asserted first and its content checked after.
class RealServers : public ::testing::Test {
 protected:
  void SetUp() override {
    OSTREL_REQUIRE_NODE();
    // A fatal failure in SetUp keeps the test body from running, so a missing install is reported
    // with this hint and not as a failed spawn later.
    ASSERT_TRUE(std::filesystem::exists(test::mcp_server_bin("mcp-server-everything")))
        << "run scripts/setup to install the npm test servers";
  }

  static runtime::McpStdioTransport everything_stdio() {
    return {.command = test::mcp_server_bin("mcp-server-everything").string()};
  }

  // The server name, request id and empty environment are fixed here, so the tests vary only the
  // transport, the tool and its arguments. The same helper serves stdio and HTTP.
  std::expected<Json, std::string> call(const runtime::McpTransportConfig& transport, const std::string& tool,
                                        const Json& arguments) {
    return perform_transport_tool_call("everything", transport, tool, arguments, "req-real", McpCallEnvironment{}, {});
  }

  test::TempHome home;
};

TEST_F(RealServers, EverythingOverStdioCallsListsAndReportsToolErrors) {
  auto echo = call(everything_stdio(), "echo", {{"message", "hello ostrich"}});
  ASSERT_TRUE(echo) << echo.error();
  EXPECT_EQ(first_text(*echo), "Echo: hello ostrich");
  // A successful result is expected to leave the key out altogether, not to carry it as false.
  EXPECT_FALSE(echo->contains("isError"));

  auto sum = call(everything_stdio(), "get-sum", {{"a", 2}, {"b", 40}});
  ASSERT_TRUE(sum) << sum.error();
  EXPECT_EQ(first_text(*sum), "The sum of 2 and 40 is 42.");

  auto structured = call(everything_stdio(), "get-structured-content", {{"location", "Chicago"}});
  ASSERT_TRUE(structured) << structured.error();
  EXPECT_EQ((*structured)["structuredContent"]["conditions"], "Light rain / drizzle");

  // The required message is missing. The server reports that inside the result, so the expected
  // holds a value and the tool error is read from isError.
  auto invalid = call(everything_stdio(), "echo", Json::object());
  ASSERT_TRUE(invalid) << invalid.error();
  EXPECT_EQ((*invalid)["isError"], true);

  // A tool without parameters is called with {}.
  auto image = call(everything_stdio(), "get-tiny-image", Json::object());
  ASSERT_TRUE(image) << image.error();
  EXPECT_FALSE(image->contains("isError")) << image->dump();

  auto tools = list_transport_tools("everything", everything_stdio(), McpCallEnvironment{}, {});
  ASSERT_TRUE(tools) << tools.error();
  auto names = names_of(*tools);
  EXPECT_TRUE(has(names, "echo") && has(names, "get-sum")) << names.size();
  // This server's research tool runs only as a task, which this client does not run.
  EXPECT_FALSE(has(names, "simulate-research-query"));
  // The search projects each listed tool to its name, which gives access to the whole entry; the
  // schema check shows that the listing keeps the tool's parameters and not just its name.
  auto echo_tool = std::ranges::find(*tools, std::string("echo"), &McpListedTool::name);
  EXPECT_EQ(echo_tool->input_schema["properties"]["message"]["type"], "string");
}

TEST_F(RealServers, FilesystemOverStdioReadsAFileInsideItsFolderOnly) {
  ASSERT_TRUE(std::filesystem::exists(test::mcp_server_bin("mcp-server-filesystem")));
  const auto folder = test::make_temp_dir("ostrel-mcp-fs-");
  test::write_text(folder / "notes.txt", "ostriches run at 70 km/h\n");
  // The folder passed as an argument is the one the server may read from, which is what makes the
  // second path below an outside one.
  runtime::McpStdioTransport transport{.command = test::mcp_server_bin("mcp-server-filesystem").string(),
                                       .args = {folder.string()}};
  auto read = perform_transport_tool_call("files", transport, "read_text_file",
                                          {{"path", (folder / "notes.txt").string()}}, "r", {}, {});
  ASSERT_TRUE(read) << read.error();
  // The trailing newline is part of the expectation, so the text must come back without trimming.
  EXPECT_EQ(first_text(*read), "ostriches run at 70 km/h\n");

  // The refusal comes from the server as a tool error, so the call still yields a value. Checking
  // only that the call worked would miss the difference.
  auto outside = perform_transport_tool_call("files", transport, "read_text_file", {{"path", "/etc/hostname"}}, "r",
                                             {}, {});
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_EQ((*outside)["isError"], true);

  auto tools = list_transport_tools("files", transport, McpCallEnvironment{}, {});
  ASSERT_TRUE(tools) << tools.error();
  EXPECT_TRUE(has(names_of(*tools), "read_text_file"));
  std::filesystem::remove_all(folder);
}

TEST_F(RealServers, EverythingOverStreamableHttpCallsAndLists) {
  const int port = test::free_loopback_port();
  infra::ProcessSpec spec{.program = test::mcp_server_bin("mcp-server-everything").string(),
                          .arguments = {"streamableHttp"},
                          .environment = infra::child_process_environment()};
  // The port is added to the prepared child environment and does not replace it, so the server
  // keeps the other variables it starts with.
  spec.environment["PORT"] = std::to_string(port);
  auto server = infra::ChildProcess::spawn(spec, {});
  ASSERT_TRUE(server) << server.error();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";

  // Ready once it answers anything.
  auto until = std::chrono::steady_clock::now() + 30s;
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < until) {
    ready = infra::http_send({.method = "GET", .url = url, .connect_timeout = 500ms}).has_value();
    if (!ready) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(ready) << "server-everything did not start listening on " << url;

  runtime::McpStreamableHttpTransport transport{.url = url};
  auto echo = call(transport, "echo", {{"message", "over http"}});
  ASSERT_TRUE(echo) << echo.error();
  EXPECT_EQ(first_text(*echo), "Echo: over http");

  // One argument has the wrong type and the other is missing; over HTTP too this must come back as
  // a tool error and not as a failed call.
  auto invalid = call(transport, "get-sum", {{"a", "not a number"}});
  ASSERT_TRUE(invalid) << invalid.error();
  EXPECT_EQ((*invalid)["isError"], true);

  auto tools = list_transport_tools("everything", transport, McpCallEnvironment{}, {});
  ASSERT_TRUE(tools) << tools.error();
  EXPECT_TRUE(has(names_of(*tools), "echo"));
  EXPECT_FALSE(has(names_of(*tools), "simulate-research-query"));

  // The server accepts the fixed protocol version and names itself.
  auto opened = open_mcp_http_client(transport, mcp_listing_timeout_seconds, McpAfterInitialize::notify, {});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->initialize_result["serverInfo"]["name"].is_string());
  EXPECT_EQ(opened->initialize_result["protocolVersion"], "2025-11-25");

  // A session the client ends is gone on the server: its id is refused afterwards.
  auto& client = opened->client;
  ASSERT_TRUE(client.cached_session_id());
  // The id is copied out before the session ends, so the later request does not depend on what the
  // client keeps afterwards.
  const std::string session = *client.cached_session_id();
  // This is the control: the same handmade request gets 200 while the session lives, so the
  // refusal after end_session comes from the ended session and not from a malformed request.
  auto before = post_with_session(url, session);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200) << before->body;
  client.end_session({});
  auto after = post_with_session(url, session);
  ASSERT_TRUE(after);
  // 404 is what the protocol names; this server answers 400 "No valid session ID provided".
  EXPECT_TRUE(after->status == 404 || after->status == 400) << after->status << " " << after->body;
}

}  // namespace
}  // namespace ostrel::mcp
