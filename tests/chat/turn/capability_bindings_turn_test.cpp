// An MCP server's tools in a chat turn: a tool whose schema reads as a
// document search is bound in the system prompt's capabilities and its
// results get the document-search post-processing; a broker-like tool with
// the same search words in its name gets neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "runtime/session_access.hpp"
#include "support/mcp_http_double.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class CapabilityBindingsTurn : public test_support::TurnTest {
 protected:
  // An ASSERT can stand here because the function returns void, but a failure leaves only
  // `install`, not the test that called it.
  void install(test::McpHttpDouble& server) {
    auto servers = mcp::McpServerManager::create();
    ASSERT_TRUE(servers) << servers.error();
    auto installed = servers->install_server_with_app(
        {.name = "acme", .transport = mcp::McpStreamableHttpInstall{.url = server.url()}}, {}, {});
    ASSERT_TRUE(installed) << installed.error();
  }
  // Reads what was stored for a call of request `r1` at step 1, so it fits only calls in the
  // model's first answer. Text that is not JSON gives a discarded value here, not an exception.
  Json wire_result(std::string_view call_id) {
    const fs::path folder = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "tool_results" /
                            tools::artifact_ref_for("r1", 1, call_id);
    return Json::parse(test::read_text(folder / tools::wire_result_file_name), nullptr, false);
  }
};

TEST_F(CapabilityBindingsTurn, ASearchSchemaBindsTheToolAndShapesItsResults) {
  test::McpHttpDouble server;
  server.set_server_name("acme");
  // Both tools take `query` and `filters`; the second also asks for a `tool_name`, which makes it
  // the broker-like one. The names pull the other way, as `lookup` does not mention search and
  // `patent_search` does, so a binding made by name would fail the checks below.
  server.set_tools(Json::parse(R"([
      {"name": "lookup", "description": "Looks records up",
       "inputSchema": {"type": "object", "properties": {"query": {"type": "string"}, "filters": {"type": "object"}}}},
      {"name": "patent_search", "description": "Runs a search through a named inner tool",
       "inputSchema": {"type": "object", "properties": {"query": {"type": "string"}, "filters": {"type": "object"},
                                                        "tool_name": {"type": "string"}}}}])"));
  const Json rows = Json::parse(R"({"returned_count": 2, "matched_total": 41, "results": [
      {"source": "patent", "patent_number": "US 1234567 B2", "title": "Cell stack"},
      {"source": "patent", "patent_number": "EP7654321A1", "title": "Tandem cell"}]})");
  server.set_call_result(Json{{"content", {Json{{"type", "text"}, {"text", rows.dump()}}}}, {"structuredContent", rows}});
  // The double needs its name and tools before this call, since installing reads the server's tool
  // list.
  install(server);

  // Both calls come in one answer and get the same result from the double, so a difference between
  // their stored results is due to the tool alone.
  answer("", {{"c1", "mcp_acme__lookup", Json{{"query", "tandem cells"}, {"filters", Json::object()}}},
              {"c2", "mcp_acme__patent_search",
               Json{{"query", "tandem cells"}, {"filters", Json::object()}, {"tool_name", "x"}}}});
  answer("Found two.");
  auto result = run(request_saying("find tandem cell patents"));
  ASSERT_TRUE(result) << result.error();

  const std::string prompt = Json::parse(model_requests().at(0).body)["messages"][0]["content"].get<std::string>();
  EXPECT_NE(prompt.find("\n- patent.search -> mcp_acme__lookup [provider=acme; source=mcp_server; "
                        "follow_up=prompt_view_rows; content_format=structured_rows]: Search patent prior art, "
                        "assignees, IPC, and filing metadata.\n"),
            std::string::npos)
      << prompt.substr(prompt.find("## DYNAMIC CAPABILITIES"), 1500);
  EXPECT_NE(prompt.find("\n- paper.search -> mcp_acme__lookup [provider=acme;"), std::string::npos);
  // Searching with the arrow finds bindings only; the tool's name may still appear elsewhere in
  // the prompt.
  EXPECT_EQ(prompt.find("-> mcp_acme__patent_search"), std::string::npos);
  EXPECT_NE(prompt.find("\n- `web.search` unavailable: "), std::string::npos);

  const Json searched = wire_result("c1");
  // The total is 2, the rows returned, although the server also reports a `matched_total` of 41.
  // The null default makes a missing key a failed comparison instead of an exception.
  EXPECT_EQ(searched.value("total_found", Json()), 2) << searched.dump().substr(0, 1500);
  EXPECT_EQ(searched.value("hint", Json()), "Search completed with 2 results.");
  const Json passed = wire_result("c2");
  EXPECT_FALSE(passed.contains("total_found")) << passed.dump().substr(0, 1500);
  EXPECT_FALSE(passed.contains("hint"));
}

}  // namespace
}  // namespace ostrel::chat
