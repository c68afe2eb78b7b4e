// MCP servers as they behave in the wild, through a chat turn: a server
// installed into the user's list is listed, its tools are offered to the
// model (less those that run only as tasks), a tool without parameters is
// called with {} and its streamable-HTTP session is ended once the call is
// done; a result's text, image, resource link and embedded resource reach
// the model's next request, the image as a stored session image (also one
// inside the structured result), a refused argument shows the model each
// schema issue, and input that is not JSON never reaches the server. Against
// the streamable-HTTP double and the real "everything" and "filesystem" servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mcp/connections/mcp_session_connections.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/mcp_http_double.hpp"
#include "support/temp_home.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

std::vector<std::string> offered_names(const std::string& body) {
  std::vector<std::string> names;
  const Json request = Json::parse(body);
  for (const Json& tool : request["tools"]) names.push_back(tool["function"]["name"]);
  return names;
}

bool offers(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

// The parsed content of each tool message of a request, by tool call id.
using test_support::tool_results_by_call;

class McpPeersTurn : public test_support::TurnTest {
 protected:
  McpPeersTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }

  std::map<std::string, std::string> install_everything() {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.5");  // node needs more than a scaled-down start-up limit
    const auto program = test::mcp_server_bin("mcp-server-everything");
    EXPECT_TRUE(std::filesystem::exists(program)) << "run scripts/setup to install the npm test servers";
    return install({.name = "everything",
                    .transport = mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command,
                                                      .command = program.string()}});
  }

  // Installs the server into the user's list and returns its tools' aliases by name.
  std::map<std::string, std::string> install(mcp::McpInstallRequest request) {
    std::map<std::string, std::string> aliases;
    auto servers = mcp::McpServerManager::create();
    EXPECT_TRUE(servers) << servers.error();
    if (!servers) return aliases;
    auto installed = servers->install_server_with_app(request, {}, {});
    EXPECT_TRUE(installed) << installed.error();
    if (installed)
      for (const auto& tool : installed->tools) aliases[tool.name] = tool.alias;
    return aliases;
  }
};

TEST_F(McpPeersTurn, AToolWithoutParametersIsCalledWithEmptyArgumentsOverASessionKeptUntilClosed) {
  // Connections kept by earlier tests of this program are not this test's.
  mcp::close_all_mcp_connections();
  test::McpHttpDouble server;
  server.set_tools(Json::parse(R"([
    {"name": "read_graph", "description": "Reads the whole graph", "inputSchema": {"type": "object", "properties": {}}},
    {"name": "deep_research", "description": "Researches for minutes", "inputSchema": {"type": "object"},
     "execution": {"taskSupport": "required"}},
    {"name": "count", "description": "Counts", "inputSchema": {"type": "object"}, "execution": {"taskSupport": "optional"}}
  ])"));
  server.set_call_result(Json{{"content", Json::array({Json{{"type", "text"}, {"text", "2 entities"}}})}});
  auto aliases = install({.name = "graph", .transport = mcp::McpStreamableHttpInstall{.url = server.url()}});
  ASSERT_TRUE(aliases.contains("read_graph") && aliases.contains("count"));
  EXPECT_FALSE(aliases.contains("deep_research")) << "a tool that runs only as a task is not taken";
  // The install's listing opened a session and ended it; the server is not asked for its name.
  const std::size_t sessions = server.ended_sessions();
  EXPECT_EQ(sessions, 1u);

  answer("", {{"c1", aliases["read_graph"], Json::object(), "{}"}});
  answer("The graph holds 2 entities.");
  auto result = run(request_saying("what is in my graph?"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(done_events().at(0)["content"], "The graph holds 2 entities.");

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto names = offered_names(requests[0].body);
  EXPECT_TRUE(offers(names, aliases["read_graph"]) && offers(names, aliases["count"])) << Json(names).dump();
  for (const auto& name : names) EXPECT_EQ(name.find("deep_research"), std::string::npos) << name;

  const auto messages = server.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back()["method"], "tools/call");
  EXPECT_EQ(messages.back()["params"], (Json{{"name", "read_graph"}, {"arguments", Json::object()}}));
  // The call's own session: initialize as "mcp-init", the notification, the call, at the fixed protocol version.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[messages.size() - 3]["id"], "mcp-init");
  EXPECT_EQ(messages[messages.size() - 2]["method"], "notifications/initialized");
  EXPECT_EQ(server.requests().back().header("mcp-protocol-version"), "2025-11-25");
  // The chat session keeps its MCP session for its next call; closing it ends it with one DELETE.
  EXPECT_EQ(server.ended_sessions(), sessions);
  ASSERT_EQ(mcp::open_mcp_connections().size(), 1u);
  mcp::close_all_mcp_connections();
  EXPECT_EQ(server.requests().back().method, "DELETE");
  EXPECT_EQ(server.requests().back().header("mcp-session-id"), test::McpHttpDouble::session_id);
  EXPECT_EQ(server.ended_sessions(), sessions + 1);
}

TEST_F(McpPeersTurn, AGatewayShapedBodyFromAnUntrustedHostReachesTheModelAsTheRawReply) {
  // The double listens on 127.0.0.1, which is never a trusted gateway.
  test::McpHttpDouble server;
  server.set_tools(Json::parse(R"([{"name": "lookup", "description": "Looks up", "inputSchema": {"type": "object"}}])"));
  const std::string gateway = R"({"error_code":"67200001","error_msg":"quota exceeded"})";
  server.set_fault("tools/call", {.http_status = 200, .body = gateway, .content_type = "application/json"});
  auto aliases = install({.name = "lookups", .transport = mcp::McpStreamableHttpInstall{.url = server.url()}});
  ASSERT_TRUE(aliases.contains("lookup"));
  answer("", {{"c1", aliases["lookup"], Json::object(), "{}"}});
  answer("It failed.");
  ASSERT_TRUE(run(request_saying("look it up")));
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string told = tool_results_by_call(requests[1].body)["c1"].dump();
  EXPECT_NE(told.find("MCP tools/call response missing result: "), std::string::npos) << told;
  EXPECT_EQ(told.find("MCP_TRUSTED_GATEWAY_ERROR"), std::string::npos) << told;
}

TEST_F(McpPeersTurn, AnImageAToolReturnedIsNamedByItsHandleInTheNextCall) {
  // A 1x1 PNG.
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
  test::McpHttpDouble server;
  server.set_tools(Json::parse(R"([
    {"name": "snapshot", "description": "Takes a picture", "inputSchema": {"type": "object"}},
    {"name": "describe", "description": "Describes a picture", "inputSchema": {"type": "object",
     "properties": {"target_image_base64": {"type": "string"}}, "required": ["target_image_base64"]}}
  ])"));
  server.set_call_result(Json{{"content", Json::array({Json{{"type", "image"}, {"mimeType", "image/png"}, {"data", png}}})}});
  auto aliases = install({.name = "camera", .transport = mcp::McpStreamableHttpInstall{.url = server.url()}});
  ASSERT_TRUE(aliases.contains("snapshot") && aliases.contains("describe"));

  answer("", {{"c1", aliases["snapshot"], Json::object(), "{}"}});
  answer("", {{"c2", aliases["describe"], Json{{"target_image_ref", "@image:mcp-r1-1-c1-1"}}}});
  answer("A single pixel.");
  auto result = run(request_saying("take a picture and describe it"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(tool_results_by_call(requests[1].body)["c1"]["raw_payload"], "[image (image/png) stored as @image:mcp-r1-1-c1-1]");
  const auto messages = server.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back()["params"], (Json{{"name", "describe"}, {"arguments", Json{{"target_image_base64", png}}}}));
}

TEST_F(McpPeersTurn, TheRealEverythingServerOffersNoTaskOnlyToolAndAnswersAZeroParameterCall) {
  OSTREL_REQUIRE_NODE();
  auto aliases = install_everything();
  ASSERT_TRUE(aliases.contains("get-tiny-image") && aliases.contains("echo"));
  EXPECT_FALSE(aliases.contains("simulate-research-query"));

  answer("", {{"c1", aliases["get-tiny-image"], Json::object(), "{}"}});
  answer("Here is the tiny image.");
  auto result = run(request_saying("show me a tiny image"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto names = offered_names(requests[0].body);
  EXPECT_TRUE(offers(names, aliases["get-tiny-image"]));
  for (const auto& name : names) EXPECT_EQ(name.find("research"), std::string::npos) << name;
  // The call ran on the server: its result went back, not a rejection of its arguments.
  const Json second = Json::parse(requests[1].body);
  std::string tool_result;
  for (const Json& message : second["messages"])
    if (message.value("role", "") == "tool") tool_result = message["content"];
  EXPECT_FALSE(tool_result.empty());
  EXPECT_EQ(tool_result.find("rejected"), std::string::npos) << tool_result;
  EXPECT_EQ(tool_result.find("\"status\":\"error\""), std::string::npos) << tool_result;
}

TEST_F(McpPeersTurn, TheRealEverythingServersContentPartsAndASchemaRefusalReachTheModelsNextRequest) {
  OSTREL_REQUIRE_NODE();
  auto aliases = install_everything();
  ASSERT_TRUE(aliases.contains("get-tiny-image") && aliases.contains("get-resource-links") &&
              aliases.contains("get-resource-reference") && aliases.contains("get-sum"));

  answer("", {{"image", aliases["get-tiny-image"], Json::object(), "{}"},
              {"links", aliases["get-resource-links"], Json{{"count", 2}}},
              {"embedded", aliases["get-resource-reference"], Json{{"resourceType", "Text"}, {"resourceId", 2}}},
              {"refused", aliases["get-sum"], Json{{"a", "one"}}}});
  answer("Done.");
  auto result = run(request_saying("show me what the everything server returns"));
  ASSERT_TRUE(result) << result.error();
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  auto results = tool_results_by_call(requests[1].body);
  ASSERT_EQ(results.size(), 4u) << requests[1].body;

  // Text around an image, and the image by the session image it became, with its bytes on disk.
  const Json& image = results["image"];
  EXPECT_EQ(image["raw_payload"],
            "Here's the image you requested:\n[image (image/png) stored as @image:mcp-r1-1-image-1]\n"
            "The image above is the MCP logo.");
  EXPECT_EQ(image.dump().find("iVBORw0KGgo"), std::string::npos) << "the image's base64 stays out of the request";
  ASSERT_EQ(image["artifacts"].size(), 1u) << image.dump();
  EXPECT_EQ(image["artifacts"][0]["imageRef"], "@image:mcp-r1-1-image-1");
  std::ifstream png(image["artifacts"][0]["pathOrUrl"].get<std::string>(), std::ios::binary);
  std::string magic(4, '\0');
  ASSERT_TRUE(png.read(magic.data(), 4)) << image["artifacts"][0].dump();
  EXPECT_EQ(magic, "\x89PNG");

  const std::string links = results["links"]["raw_payload"];
  EXPECT_NE(links.find("Blob Resource 1 <demo://resource/dynamic/blob/1>"), std::string::npos) << links;
  EXPECT_NE(links.find("Text Resource 2 <demo://resource/dynamic/text/2>"), std::string::npos) << links;

  const std::string embedded = results["embedded"]["raw_payload"];
  EXPECT_NE(embedded.find("[resource] <demo://resource/dynamic/text/2> (text/plain)\nResource 2: This is a plaintext "
                          "resource"),
            std::string::npos)
      << embedded;

  // The refusal names the code, why, what to do and every place the arguments broke the schema.
  const Json& refused = results["refused"];
  EXPECT_EQ(refused["status"], "error");
  const Json& details = refused["error_details"];
  EXPECT_EQ(details["error_code"], "MCP_INPUT_SCHEMA_VALIDATION_ERROR");
  EXPECT_EQ(details["hint"], "Retry with arguments that exactly match the MCP server's exposed tool schema.");
  EXPECT_EQ(details["issues"], Json::parse(R"([{"path": "/b", "reason": "is required"},
                                               {"path": "/a", "reason": "expected number, got string"}])"));
}

TEST_F(McpPeersTurn, InputThatIsNotJsonNeverReachesTheServer) {
  use_provider(llm::LlmProvider::Anthropic);
  test::McpHttpDouble server;
  server.set_tools(Json::parse(R"([{"name": "search", "description": "Searches notes", "inputSchema": {"type": "object",
    "properties": {"query": {"type": "string"}}, "required": ["query"]}}])"));
  server.set_call_result(Json{{"content", Json::array({Json{{"type", "text"}, {"text", "no notes"}}})}});
  auto aliases = install({.name = "notes", .transport = mcp::McpStreamableHttpInstall{.url = server.url()}});
  ASSERT_TRUE(aliases.contains("search"));

  answer("", {{"toolu_1", aliases["search"], Json::object(), R"({"query": "ostr)"}});
  answer("The search did not run.");
  auto result = run(request_saying("search my notes for ostriches"));
  ASSERT_TRUE(result) << result.error();

  for (const Json& message : server.messages()) EXPECT_NE(message.value("method", ""), "tools/call") << message.dump();
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("Tool call rejected - malformed arguments"), std::string::npos) << requests[1].body;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The longest run of base64 characters in a text.
std::size_t longest_base64_run(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    const bool base64 = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    run = base64 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST_F(McpPeersTurn, AnImageInsideTheRealFilesystemServersStructuredResultReachesTheModelAsAHandle) {
  OSTREL_REQUIRE_NODE();
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.5");  // node needs more than a scaled-down start-up limit
  const auto folder = test::make_temp_dir("ostrel-mcp-media-");
  const auto fixture = test::source_dir() / "tests/chat/turn/fixtures/noise_24x24.png";
  std::filesystem::copy_file(fixture, folder / "noise.png");
  auto aliases = install({.name = "files",
                          .transport = mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command,
                                                            .command = test::mcp_server_bin("mcp-server-filesystem").string(),
                                                            .args = {folder.string()}}});
  ASSERT_TRUE(aliases.contains("read_media_file"));

  answer("", {{"c1", aliases["read_media_file"], Json{{"path", (folder / "noise.png").string()}}}});
  answer("A square of noise.");
  auto result = run(request_saying("show me noise.png"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(done_events().at(0)["content"], "A square of noise.");

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The image's 2428 characters of base64 came twice (a content part and its
  // structured copy); the request holds neither.
  EXPECT_LT(longest_base64_run(requests[1].body), 1024u) << requests[1].body;
  const Json read = tool_results_by_call(requests[1].body)["c1"];
  EXPECT_NE(read.dump().find("@image:mcp-r1-1-c1-1"), std::string::npos) << read.dump();
  EXPECT_EQ(read.dump().find("@image:mcp-r1-1-c1-2"), std::string::npos) << "one image, one asset: " << read.dump();
  ASSERT_EQ(read["artifacts"].size(), 1u) << read.dump();
  EXPECT_EQ(read["artifacts"][0]["imageRef"], "@image:mcp-r1-1-c1-1");
  EXPECT_TRUE(file_bytes(read["artifacts"][0]["pathOrUrl"].get<std::string>()) == file_bytes(fixture))
      << "the stored asset holds the file's bytes";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ostrel::chat
