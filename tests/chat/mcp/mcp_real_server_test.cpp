// A model's call of an MCP tool from dispatch to a real server: the server is
// installed into the stored list, its tool is called by alias through
// `execute_tool`, and arguments its schema refuses never reach it.
#include <gtest/gtest.h>

#include "chat/builtin_turn_features.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/temp_home.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Holds what a dispatcher call needs, with the server installed afresh for each test. Members are
// built in the order declared and destroyed in reverse, so the temporary home is there before the
// app and the manager and outlasts both.
class McpRealServerCall : public ::testing::Test {
 protected:
  // A failed ASSERT here ends the set-up, and GoogleTest then skips the test body, so a test can
  // use `aliases` without checking the installation again.
  void SetUp() override {
    OSTREL_REQUIRE_NODE();
    const auto program = test::mcp_server_bin("mcp-server-everything");
    ASSERT_TRUE(std::filesystem::exists(program)) << "run scripts/setup to install the npm test servers";
    auto servers = mcp::McpServerManager::create();
    ASSERT_TRUE(servers) << servers.error();
    auto installed = servers->install_server_with_app(
        {.name = "everything",
         .transport = mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command, .command = program.string()}},
        {}, {});
    ASSERT_TRUE(installed) << installed.error();
    for (const auto& tool : installed->tools) aliases[tool.name] = tool.alias;
    // Looking up a missing name with `aliases[...]` would insert an empty alias, so both names are
    // checked before a test calls them.
    ASSERT_TRUE(aliases.contains("echo") && aliases.contains("get-sum"));
  }

  std::expected<Json, std::string> call(const std::string& alias, Json input) {
    return execute_tool({.app = app,
                         .manager = manager,
                         .session_id = "s1",
                         .session = session,
                         .call = {"c1", alias, std::move(input)},
                         .request_id = "r1",
                         .turn = turn,
                         .step = 1},
                        {alias});
  }

  test::TempHome home;
  infra::EventEmitter events;
  ChatApp app{events, nullptr, std::make_shared<const TurnFeatures>(builtin_turn_features())};
  ChatManager manager;
  runtime::SessionState session;
  ToolTurnContext turn;
  std::map<std::string, std::string> aliases;
};

TEST_F(McpRealServerCall, AnInstalledToolAnswersThroughTheDispatcherAndBadArgumentsStayHere) {
  auto echo = call(aliases["echo"], Json{{"message", "hello"}});
  ASSERT_TRUE(echo) << echo.error();
  // The answer is dumped and searched as text, so the check does not depend on where the server's
  // reply sits inside it.
  EXPECT_NE(echo->dump().find("Echo: hello"), std::string::npos) << echo->dump();

  auto refused = call(aliases["get-sum"], Json{{"a", "many"}, {"b", 1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(llm::extract_runtime_error_code(refused.error()), "MCP_INPUT_SCHEMA_VALIDATION_ERROR") << refused.error();

  // The text `2` stands where `many` was refused, yet it is accepted and 2 + 40 gives the 42
  // looked for. The refusal above is therefore about a value that cannot be read as a number, not
  // just about its JSON type.
  auto sum = call(aliases["get-sum"], Json{{"a", "2"}, {"b", 40}});
  ASSERT_TRUE(sum) << sum.error();
  EXPECT_NE(sum->dump().find("42"), std::string::npos) << sum->dump();
}

}  // namespace
}  // namespace ostrel::chat
