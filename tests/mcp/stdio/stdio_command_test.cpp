// Preparing a stdio server's child: the program, the environment, the error
// text with its standard-error excerpt, and what the log events may show.
#include <gtest/gtest.h>

#include "infra/log/log.hpp"
#include "mcp/stdio/stdio_command.hpp"
#include "mcp/stdio/stdio_transport.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

TEST(FormatStdioError, AppendsTheExcerptOnlyWhenThereIsOne) {
  EXPECT_EQ(format_stdio_error("MCP stdio initialize failed: x", std::nullopt), "MCP stdio initialize failed: x");
  EXPECT_EQ(format_stdio_error("MCP stdio initialize failed: x", "fatal"),
            "MCP stdio initialize failed: x; stderr: fatal");
}

TEST(StdioStderrMonitor, TrimsCutsAndStops) {
  StdioStderrMonitor monitor;
  EXPECT_EQ(monitor.stderr_excerpt(), std::nullopt);
  monitor.take(" \n\t ");
  EXPECT_EQ(monitor.stderr_excerpt(), std::nullopt);
  monitor.take("  ");
  monitor.take(std::string(600, 'x'));
  monitor.take("é\n");
  EXPECT_EQ(monitor.stderr_excerpt(), std::string(500, 'x') + "...");

  StdioStderrMonitor stopped;
  stopped.take("before ");
  stop_stdio_stderr_task(&stopped);
  stopped.take("after");
  EXPECT_EQ(stopped.stderr_excerpt(), "before");
  stop_stdio_stderr_task(nullptr);  // no task: nothing to stop
}

TEST(PrepareStdioCommand, TrimsTheCommandAndMapsUvOnlyThroughTheManagedRuntime) {
  McpCallEnvironment no_runtime;
  EXPECT_EQ(prepare_stdio_command(no_runtime, "   ").error(), "MCP_COMMAND_REQUIRED");
  auto plain = prepare_stdio_command(no_runtime, " uvx ");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->program, "uvx");
  EXPECT_FALSE(plain->managed);

  std::vector<std::string> asked;
  McpCallEnvironment managed{.managed_runtime_command = [&](std::string_view command)
                                 -> std::expected<std::optional<ManagedRuntimeCommand>, std::string> {
    asked.emplace_back(command);
    if (command == "uv") return std::unexpected(std::string("RUNTIME_BOOTSTRAP_COPY_FAILED: no space"));
    return ManagedRuntimeCommand{"/runtime/bin/uvx", {{"UV_PYTHON_INSTALL_DIR", "/runtime/python"}}};
  }};
  auto mapped = prepare_stdio_command(managed, "uvx");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->program, "/runtime/bin/uvx");
  EXPECT_TRUE(mapped->managed);
  EXPECT_EQ(prepare_stdio_command(managed, "uv").error(), "RUNTIME_BOOTSTRAP_COPY_FAILED: no space");
  EXPECT_EQ(prepare_stdio_command(managed, "node")->program, "node");
  EXPECT_EQ(asked, (std::vector<std::string>{"uvx", "uv"}));  // never asked for other commands
}

TEST(ApplyStdioCommandEnv, UserVariablesThenServerEntriesThenManagedOnesWithoutAppSecrets) {
  test::TempHome home;
  home.set_env("LLM_API_KEY", "sk-app-secret");
  home.set_env("OSTREL_BRIDGE_TOKEN", "bridge-secret");
  home.set_env("SHARED_NAME", "from-user");
  infra::ProcessSpec spec;
  PreparedStdioCommand prepared{.program = "uv", .managed = true, .managed_environment = {{"UV_CACHE_DIR", "/m"}}};
  ASSERT_TRUE(apply_stdio_command_env(spec, {{"SHARED_NAME", "from-server"}, {"API_TOKEN", "server-token"}}, prepared));
  EXPECT_EQ(spec.environment.at("SHARED_NAME"), "from-server");
  EXPECT_EQ(spec.environment.at("API_TOKEN"), "server-token");
  EXPECT_EQ(spec.environment.at("UV_CACHE_DIR"), "/m");
  EXPECT_EQ(spec.environment.at("HOME"), home.path().string());
  EXPECT_FALSE(spec.environment.contains("LLM_API_KEY"));
  EXPECT_FALSE(spec.environment.contains("OSTREL_BRIDGE_TOKEN"));

  prepared.managed = false;
  infra::ProcessSpec unmanaged;
  ASSERT_TRUE(apply_stdio_command_env(unmanaged, {}, prepared));
  EXPECT_FALSE(unmanaged.environment.contains("UV_CACHE_DIR"));
}

TEST(ApplyStdioCommandEnv, RefusesVariablesThatCannotBeSetAndNeverShowsAValue) {
  infra::ProcessSpec spec;
  PreparedStdioCommand prepared{.program = "node"};
  auto bad_name = apply_stdio_command_env(spec, {{"A=B", "secret-value"}}, prepared);
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error(), "MCP_ENV_KEY_INVALID: 'A=B' cannot be an environment variable name");
  auto empty_name = apply_stdio_command_env(spec, {{"", "secret-value"}}, prepared);
  EXPECT_EQ(empty_name.error(), "MCP_ENV_KEY_INVALID: '' cannot be an environment variable name");
  auto bad_value = apply_stdio_command_env(spec, {{"TOKEN", std::string("sec\0ret", 7)}}, prepared);
  EXPECT_EQ(bad_value.error(), "MCP_ENV_VALUE_INVALID: the value of 'TOKEN' holds a NUL character");
}

TEST(StdioLogEvents, NameTheProgramButNoArgumentOrEnvironmentValue) {
  test::TempHome home;
  infra::reset_log_state_for_tests();
  log_stdio_command_resolution("files", "tool_call", "npx", "/usr/bin/npx", false, "read_file");
  log_stdio_command_failure("files", "tool_call", "npx", "/usr/bin/npx", false, "read_file", "fatal: gone");
  const auto log = test::read_text(home.user_data_root() / "app.log");
  infra::reset_log_state_for_tests();
  EXPECT_NE(log.find("mcp.stdio.spawn"), std::string::npos) << log;
  EXPECT_NE(log.find("mcp.stdio.failure"), std::string::npos) << log;
  EXPECT_NE(log.find("/usr/bin/npx"), std::string::npos) << log;
  EXPECT_NE(log.find("fatal: gone"), std::string::npos) << log;
}

}  // namespace
}  // namespace ostrel::mcp
