// Listing and probing servers over real children: the scripted node double's
// paged and oddly named listings, its long standard error, the start-up
// probe's time limit and the runner that keeps at most four probes going.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "infra/log/log.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_servers/mcp_tool_probes.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using namespace std::chrono_literals;

class ToolProbes : public ::testing::Test {
 protected:
  ToolProbes() { infra::reset_log_state_for_tests(); }
  ~ToolProbes() override { infra::reset_log_state_for_tests(); }
  void SetUp() override { OSTREL_REQUIRE_NODE(); }

  static McpServerTransport double_server(const std::string& mode, std::map<std::string, std::string> env = {}) {
    return {.config = runtime::McpStdioTransport{
                .command = "node", .args = {test::mcp_double_script().string(), mode}, .env = std::move(env)}};
  }

  std::string log() const { return test::read_text(home.user_data_root() / "app.log"); }

  test::TempHome home;
};

std::vector<std::string> names_of(const std::vector<McpListedTool>& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.name);
  return names;
}

TEST_F(ToolProbes, AStdioListingFollowsEveryPage) {
  auto tools = list_transport_tools("paged", double_server("paged").config, {}, {});
  ASSERT_TRUE(tools) << tools.error();
  EXPECT_EQ(names_of(*tools), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
}

TEST_F(ToolProbes, ListedElementsFollowTheNameSchemaAndDescriptionRules) {
  auto tools = list_transport_tools("odd", double_server("odd-names").config, {}, {});
  ASSERT_TRUE(tools) << tools.error();
  // A numeric, a missing and an empty name are left out; the rest keep their order.
  ASSERT_EQ(names_of(*tools), (std::vector<std::string>{"titled", "legacy", "bare", "nulled"}));
  const Json empty_object_schema = {{"type", "object"}, {"properties", Json::object()}};
  struct Case {
    std::string description;
    Json schema;
  };
  const std::vector<Case> expected = {
      {" Paper search ", empty_object_schema},  // blank description: the title as given
      {"Finds papers", {{"type", "object"}, {"properties", {{"q", {{"type", "string"}}}}}}},  // input_schema
      {"bare", empty_object_schema},  // neither description nor title: the name; no schema: the empty one
      {"null schema", nullptr},       // a present null is kept
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*tools)[i].description, expected[i].description) << (*tools)[i].name;
    EXPECT_EQ((*tools)[i].input_schema, expected[i].schema) << (*tools)[i].name;
  }
  // The stored snapshots trim what the title gave and alias under the real server.
  auto snapshots = convert_tool_definitions_to_snapshots("odd", *tools);
  EXPECT_EQ(snapshots[0].description, "Paper search");
  EXPECT_EQ(snapshots[0].alias, "mcp_odd__titled");
}

TEST_F(ToolProbes, AFailedHandshakeQuotesTheStartOfTheLastTwoThousandStderrCharacters) {
  auto tools = list_transport_tools("noisy", double_server("stderr-5000").config, {}, {});
  ASSERT_FALSE(tools);
  // The tail is 1995 'b' and "[end]"; the excerpt is its first 500 characters.
  EXPECT_EQ(tools.error(), "MCP stdio initialize failed: connection closed: the server exited with code 5; stderr: " +
                               std::string(500, 'b') + "...[truncated]");
  const auto text = log();
  EXPECT_NE(text.find("mcp.stdio.failure"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("phase":"probe")"), std::string::npos) << text;
}

TEST_F(ToolProbes, TheStartUpProbeAcceptsAnEmptyListingThatTheOtherProbeRefuses) {
  auto startup = probe_enabled_server("empty", double_server("echo-params"), {}, {});
  EXPECT_EQ(startup.server_name, "empty");
  EXPECT_TRUE(startup.transport == double_server("echo-params"));
  ASSERT_TRUE(startup.result) << startup.result.error();
  EXPECT_TRUE(startup.result->empty());

  auto refused = McpServerManager::at_path(std::nullopt).probe_transport("empty", double_server("echo-params"), {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "MCP_SERVER_HAS_NO_TOOLS: 'empty' did not expose any tools");
}

TEST_F(ToolProbes, AStartUpProbeOfASilentServerEndsAfterFifteenSecondsAndDropsTheChild) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.01");  // 15 s -> 150 ms; the handshake's 60 s -> 600 ms
  const auto pid_file = home.path() / "quiet.pid";
  McpServerTransport quiet{.config = runtime::McpStdioTransport{
                               .command = "sh",
                               .args = {"-c", "echo $$ > '" + pid_file.string() + "'; exec cat >/dev/null"}}};
  auto outcome = probe_enabled_server("quiet", quiet, {}, {});
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "MCP_PROBE_TIMEOUT: 'quiet'");
  const auto pid_text = test::read_text(pid_file);
  ASSERT_NE(pid_text, "<missing>");
  const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until && !(::kill(pid, 0) != 0 && errno == ESRCH))
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the silent server outlived its probe";
}

TEST_F(ToolProbes, SixStartUpProbesNeverRunMoreThanFourAtOnceAndComeInCompletionOrder) {
  std::vector<McpStartupProbeTarget> targets;
  for (int i = 0; i < 6; ++i)
    targets.push_back({.server_name = "slow-" + std::to_string(i),
                       .transport = double_server("slow-list", {{"MCP_DOUBLE_LIST_DELAY_MS", "300"}})});
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  // The first target's probe ends only after the five others have. The workers
  // that took the last two targets each recorded a result before, so the first
  // target's result follows at least two others, whichever threads ran first.
  std::mutex mutex;
  std::condition_variable others_done;
  int others_finished = 0;
  auto results = run_startup_probes(
      targets,
      [&](const McpStartupProbeTarget& target, const std::stop_token& stop) {
        const int now = ++running;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        auto result = probe_enabled_server(target.server_name, target.transport, {}, stop);
        --running;
        std::unique_lock lock(mutex);
        if (target.server_name == "slow-0") {
          others_done.wait_for(lock, 60s, [&] { return others_finished == 5; });
        } else {
          ++others_finished;
          others_done.notify_all();
        }
        return result;
      },
      {});
  ASSERT_EQ(results.size(), 6u);
  EXPECT_LE(most.load(), 4);
  EXPECT_GE(most.load(), 1);
  std::vector<std::string> names;
  for (const auto& result : results) {
    names.push_back(result.server_name);
    ASSERT_TRUE(result.result) << result.server_name << ": " << result.result.error();
    ASSERT_EQ(result.result->size(), 1u);
    EXPECT_EQ((*result.result)[0].name, "wait");
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("slow-0", "slow-1", "slow-2", "slow-3", "slow-4", "slow-5"));
  EXPECT_GE(std::ranges::find(names, "slow-0") - names.begin(), 2) << "the first target finished last";
}

}  // namespace
}  // namespace ostrel::mcp
