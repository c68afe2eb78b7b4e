// A broker MCP server through a chat turn: its tools are stored with their
// classified roles, an execute before any inspect is refused, the inspect's
// contract is kept and checks the next execute before it is sent, and an
// inner tool that fails for a missing module (an error reply or an error
// result) reaches the model as the structured unavailable-tool error and is
// refused for the rest of the session without reaching the server again. Against the scripted stdio
// double in its broker mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "infra/text/json_members.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The tool messages of the last model request, by tool call id.
std::map<std::string, std::string> last_tool_messages(const std::string& body) {
  std::map<std::string, std::string> messages;
  const Json request = Json::parse(body);
  for (const Json& message : request["messages"])
    if (message.value("role", "") == "tool")
      messages[message["tool_call_id"].get<std::string>()] = message["content"].get<std::string>();
  return messages;
}

class McpBrokerTurn : public test_support::TurnTest {
 protected:
  McpBrokerTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }

  fs::path call_log = home.user_data_root() / "broker-calls.jsonl";

  std::map<std::string, std::string> install_broker() {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.5");  // node needs more than a scaled-down start-up limit
    std::map<std::string, std::string> aliases;
    auto servers = mcp::McpServerManager::create();
    EXPECT_TRUE(servers) << servers.error();
    if (!servers) return aliases;
    auto installed = servers->install_server_with_app(
        {.name = "hub",
         .transport = mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command,
                                           .command = test::node_program()->string(),
                                           .args = {test::mcp_double_script().string(), "broker"},
                                           .env = {{"MCP_DOUBLE_CALL_LOG", call_log.string()}}}},
        {}, {});
    EXPECT_TRUE(installed) << installed.error();
    if (installed)
      for (const auto& tool : installed->tools) aliases[tool.name] = tool.alias;
    return aliases;
  }

  std::vector<Json> calls_reaching_the_server() const {
    std::vector<Json> calls;
    if (!fs::exists(call_log)) return calls;
    std::string text = test::read_text(call_log);
    for (std::size_t start = 0; start < text.size();) {
      const auto end = text.find('\n', start);
      calls.push_back(Json::parse(text.substr(start, end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return calls;
  }
};

TEST_F(McpBrokerTurn, InspectFirstThenTheContractThenCapabilityFailuresAreRemembered) {
  OSTREL_REQUIRE_NODE();
  auto aliases = install_broker();
  ASSERT_EQ(aliases.size(), 3u);

  const Json stored = Json::parse(test::read_text(home.user_data_root() / "mcp" / ".state" / "servers.json"));
  std::map<std::string, std::string> roles;
  for (const Json& tool : stored["servers"]["hub"]["tool_snapshots"])
    roles[tool["original_name"].get<std::string>()] = tool["role"].get<std::string>();
  EXPECT_EQ(roles, (std::map<std::string, std::string>{
                       {"execute_tool", "execute"}, {"get_tool_info", "inspect"}, {"search_tools", "discovery"}}));

  const auto& execute = aliases["execute_tool"];
  const auto& inspect = aliases["get_tool_info"];
  answer("", {{"early", execute, Json{{"tool_name", "translate"}, {"arguments", {{"text", "hi"}}}}}});
  answer("", {{"inspect", inspect, Json{{"tool_names", "translate"}}}});
  answer("", {{"missing", execute, Json{{"tool_name", "translate"}, {"arguments", {{"count", "2"}}}}}});
  answer("", {{"translate", execute, Json{{"tool_name", "translate"}, {"arguments", {{"text", "hi"}, {"count", "2"}}}}}});
  answer("", {{"inspect_units", inspect, Json{{"tool_names", "convert_units"}}}});
  answer("", {{"units", execute, Json{{"tool_name", "convert_units"}, {"arguments", {{"text", "1 mile"}}}}}});
  answer("", {{"units_again", execute, Json{{"tool_name", " Convert_Units "}, {"arguments", {{"text", "2 miles"}}}}}});
  // A failure the server reports as an error result rather than an error reply.
  answer("", {{"inspect_table", inspect, Json{{"tool_names", "summarize_table"}}}});
  answer("", {{"table", execute, Json{{"tool_name", "summarize_table"}, {"arguments", {{"text", "q3.csv"}}}}}});
  answer("", {{"table_again", execute, Json{{"tool_name", "summarize_table"}, {"arguments", {{"text", "q4.csv"}}}}}});
  answer("Done.");
  auto result = run(request_saying("translate hi, then convert a mile"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 11u);
  const auto tools = last_tool_messages(requests.back().body);
  // The structured error as the model reads it in the tool result.
  auto error_of = [&](const std::string& call) {
    auto parsed = infra::json_parse(tools.at(call));
    const Json* details = parsed ? infra::json_member(*parsed, "error_details") : nullptr;
    return details != nullptr ? *details : Json::object();
  };
  EXPECT_EQ(error_of("early")["error_code"], "MCP_BROKER_INSPECT_REQUIRED") << tools.at("early");
  EXPECT_EQ(error_of("missing")["error_code"], "MCP_BROKER_MISSING_REQUIRED_ARGUMENTS") << tools.at("missing");
  EXPECT_NE(tools.at("missing").find(R"("missing_required_params":["text"])"), std::string::npos) << tools.at("missing");
  EXPECT_NE(tools.at("translate").find("translated"), std::string::npos) << tools.at("translate");
  const std::string guidance =
      "This capability is unavailable in the current MCP environment. Use discovery/inspect tools or choose a "
      "different executable tool.";
  for (const auto& [call, module] : std::vector<std::pair<std::string, std::string>>{
           {"units", "pint"}, {"units_again", "pint"}, {"table", "pandas"}, {"table_again", "pandas"}}) {
    const Json error = error_of(call);
    EXPECT_EQ(error["error_code"], "MCP_TOOL_UNAVAILABLE") << tools.at(call);
    EXPECT_EQ(error["hint"], guidance) << call;
    EXPECT_NE(error.value("reason", "").find("module not found: " + module), std::string::npos) << tools.at(call);
    EXPECT_NE(tools.at(call).find(R"("status":"error")"), std::string::npos) << tools.at(call);
  }

  // The contract read from "parameter" is kept under the server and inner tool.
  const auto session = runtime::get_session_state(*manager.sessions, "s1").value();
  ASSERT_TRUE(session.mcp_broker_contracts.contains("hub::translate"));
  const auto& contract = session.mcp_broker_contracts.at("hub::translate");
  EXPECT_EQ(contract.required_param_names, std::vector<std::string>{"text"});
  ASSERT_EQ(contract.parameter_fields.size(), 2u);
  EXPECT_EQ(contract.parameter_fields[0].name, "count");
  EXPECT_EQ(contract.parameter_fields[0].type, "integer|null");
  EXPECT_TRUE(contract.parameter_fields[1].required);

  // Refused calls never reached the server; the remembered failure was sent once.
  std::vector<std::string> reached;
  for (const Json& call : calls_reaching_the_server())
    reached.push_back(call["name"].get<std::string>() + ":" +
                      call["arguments"].value("tool_name", call["arguments"].value("tool_names", "")));
  EXPECT_EQ(reached, (std::vector<std::string>{"get_tool_info:translate", "execute_tool:translate",
                                                "get_tool_info:convert_units", "execute_tool:convert_units",
                                                "get_tool_info:summarize_table", "execute_tool:summarize_table"}));
  const Json coerced = calls_reaching_the_server()[1]["arguments"]["arguments"];
  EXPECT_EQ(coerced, (Json{{"text", "hi"}, {"count", 2}})) << "inner arguments coerced to the contract's types";
}

}  // namespace
}  // namespace ostrel::chat
