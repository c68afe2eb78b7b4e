#pragma once
// A temporary home with an in-memory credential store and a scripted prober
// for the MCP registry tests: each probe answers from `tools_by_server`
// (or `failure`), counts itself, and may run a hook while it "connects".
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_servers/mcp_tool_definitions.hpp"
#include "runtime/credential_store.hpp"

namespace ostrel::mcp::test_support {

class McpRegistryTest : public ::testing::Test {
 protected:
  McpRegistryTest() {
    logged.home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    runtime::memory_credential_store().clear();
    set_mcp_server_probes_for_tests(
        {.probe = [this](std::string_view name, const McpServerTransport&, const McpCallEnvironment&,
                         const std::stop_token&) -> McpProbeResult {
           std::optional<std::function<void()>> hook;
           McpProbeResult answer;
           {
             // The lock covers reading the script and ends before the hook runs. A hook may
             // install another server, whose probe takes this same mutex and would otherwise
             // deadlock.
             std::lock_guard lock(mutex);
             ++probes;
             // Copied so that a hook can clear while_probing without destroying the function being
             // run.
             hook = while_probing;
             if (failure) answer = std::unexpected(*failure);
             else answer = convert_tool_definitions_to_snapshots(name, tools_by_server[std::string(name)]);
           }
           if (hook && *hook) (*hook)();
           return answer;
         }});
  }
  // The probe captures this fixture, so it must not stay registered after the fixture is gone.
  ~McpRegistryTest() override { set_mcp_server_probes_for_tests({}); }

  McpServerManager manager() {
    auto made = McpServerManager::create();
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
  }
  std::filesystem::path state_file() const { return logged.home.user_data_root() / "mcp" / ".state" / "servers.json"; }
  // An unreadable or absent file reads as an empty string.
  std::string file_text() const {
    auto bytes = infra::read_file_to_string(state_file());
    return bytes ? *bytes : std::string();
  }

  static McpInstallRequest stdio_install(std::string name, std::string command = "srv") {
    return {std::move(name), McpStdioInstall{.launcher = McpStdioLauncher::command, .command = std::move(command)}};
  }
  static McpListedTool tool(std::string name, std::string description = "") {
    return {std::move(name), std::move(description), infra::Json{{"type", "object"}}};
  }

  test::LoggedHome logged{"debug"};
  std::mutex mutex;
  std::map<std::string, std::vector<McpListedTool>> tools_by_server;
  std::optional<std::string> failure;
  std::function<void()> while_probing;
  int probes = 0;
  std::stop_token no_stop;
};

}  // namespace ostrel::mcp::test_support
