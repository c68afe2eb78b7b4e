// A chat turn in which a tool result is stored on disk and the model's next
// call of `tool_result_read` reads an exact slice of it back; and a turn with
// the application's handlers in which an MCP server's result is stored and
// read back through the receipt's reference.
#include <gtest/gtest.h>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/tool_result_read/tool_result_read_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/text/json.hpp"
#include "mcp/mcp_servers/mcp_server_store.hpp"
#include "support/mcp_http_double.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// The text of the tool message answering `call_id` in a chat-completions request.
using test_support::tool_message;

class ToolResultReadTurn : public test_support::TurnTest {
 protected:

  // The read-back tool comes with its TOOL.md folder; a search tool is registered.
  ToolRegistration offered{{{"lookup", "test search", Json{{"type", "object"}}}}};
  ToolResultReadTurn() {
    register_tool_result_read_tool(*tool_handlers);
    tool_handlers->insert_or_assign("lookup", [](const ToolCallContext&) -> std::expected<Json, std::string> {
      return Json{{"results",
                   Json::array({Json{{"id", 1}, {"title", "Alpha"}}, Json{{"id", 2}, {"title", "Beta \u4e2d"}}})}};
    });
  }
};

TEST_F(ToolResultReadTurn, TheModelReadsAStoredResultBack) {
  const std::string stored = tools::artifact_ref_for("r1", 1, "c1");
  answer("", {{"c1", "lookup", {{"q", "b"}}}});
  answer("", {{"c2", "tool_result_read", {{"artifact_ref", stored}, {"json_pointer", "/results/1/title"}}}});
  answer("", {{"c3", "tool_result_read", {{"artifact_ref", stored}, {"source", "raw"}}}});
  answer("Beta it is");
  auto result = run(request_saying("find b"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 4u);
  // A read-back reaches the model whole, inside its envelope.
  const Json envelope = Json::parse(tool_message(requests[2].body, "c2"));
  EXPECT_EQ(envelope["mode"], "tool_result_v2");
  EXPECT_FALSE(envelope.contains("payload_tier"));
  const Json& output = envelope["raw_payload"];
  EXPECT_EQ(output["artifact_ref"], stored);
  EXPECT_EQ(output["payload"], "Beta \u4e2d");
  EXPECT_EQ(output["source_quality"], "exact_structured");
  EXPECT_EQ(output["total_chars"], 8);
  EXPECT_EQ(output["exact_read_plan"],
            (Json{{"artifact_ref", stored}, {"source", "wire_result"}, {"json_pointer", "/results"}, {"array_limit", 10}}));

  const std::string refused = tool_message(requests[3].body, "c3");
  EXPECT_NE(refused.find("tool_result_read source must be 'wire_result' or 'primary_payload', got 'raw'"),
            std::string::npos)
      << refused;
}

// An enabled streamable-HTTP server "notes" in the user's server list, its
// one tool played by the MCP double.
class McpReadBackTurn : public test_support::TurnTest {
 protected:
  McpReadBackTurn() {
    *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>());
    // A result with neither content nor structured content is of no known
    // kind: the model is handed a receipt, not the value.
    server.set_call_result(Json{{"records", Json::array({Json{{"id", 7}, {"text", "buy milk"}}})}});
    mcp::McpServersStateStore store;
    store.servers["notes"] = mcp::McpServerEntry{
        .name = "notes",
        .enabled = true,
        .transport = {.config = runtime::McpStreamableHttpTransport{.url = server.url()}},
        .tool_snapshots = {{.name = "fetch_notes",
                            .alias = "mcp_notes__fetch_notes",
                            .description = "Fetches the user's notes",
                            .mcp_role = "execute",
                            .input_schema = Json{{"type", "object"}}}}};
    const auto written =
        mcp::write_state_store_to_path_unlocked(home.user_data_root() / "mcp" / ".state" / "servers.json", store);
    EXPECT_TRUE(written) << written.error();
  }

  test::McpHttpDouble server;
};

TEST_F(McpReadBackTurn, OnlyToolsThatRunAreOfferedAndAStoredMcpResultIsReadBackByItsReference) {
  answer("", {{"c1", "mcp_notes__fetch_notes", {{"topic", "shopping"}}}});
  answer("", {{"c2", "tool_result_read", {{"artifact_ref", tools::artifact_ref_for("r1", 1, "c1")},
                                          {"json_pointer", "/records/0/text"}}}});
  answer("You need milk");
  auto result = run(request_saying("what do my notes say?"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::string> offered;
  const Json first = Json::parse(requests[0].body);
  for (const Json& tool : first["tools"]) offered.push_back(tool["function"]["name"]);
  EXPECT_EQ(offered, (std::vector<std::string>{"ask", "exec", "files", "images", "mcp", "mcp_notes__fetch_notes", "office",
                                               "python", "report", "runtime", "scheduler", "skills", "stat", "tool_result_read", "user", "web_fetch"}));

  // The model reads a receipt that names the stored result, not the value.
  const Json receipt = Json::parse(tool_message(requests[1].body, "c1"));
  EXPECT_EQ(receipt["artifact_ref"], tools::artifact_ref_for("r1", 1, "c1"));
  EXPECT_EQ(receipt["payload_tier"], "protocol_receipt") << receipt.dump();
  EXPECT_EQ(receipt["result_category"], "unknown") << receipt.dump();
  EXPECT_EQ(receipt["status"], "ok") << receipt.dump();
  EXPECT_EQ(receipt.dump().find("buy milk"), std::string::npos) << receipt.dump();
  EXPECT_EQ(server.methods().back(), "tools/call");

  const Json envelope = Json::parse(tool_message(requests[2].body, "c2"));
  EXPECT_EQ(envelope["raw_payload"]["payload"], "buy milk") << envelope.dump();
  EXPECT_FALSE(envelope["raw_payload"].contains("error")) << envelope.dump();
}

}  // namespace
}  // namespace ostrel::chat
