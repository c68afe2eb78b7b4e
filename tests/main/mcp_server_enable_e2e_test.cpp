// End-to-end: the interface switches MCP servers on and off over the bridge;
// enabling probes the real server-everything and a double that fails its
// handshake, and stores what the probe found.
#include <gtest/gtest.h>

#include <string>

#include "infra/text/json.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

using json = infra::Json;

// Two disabled rows are written before the app starts, one for a real server and one for a double
// that exits during its handshake. The tests switch them over the bridge and compare the answered
// row with the stored one. The rows begin without tools or errors, so whatever appears later comes
// from the probe that enabling runs. The command answers after that probe, which is why the file
// is read without polling.
json stdio_entry(const std::string& name, const std::string& command, const std::vector<std::string>& args) {
  return {{"name", name},
          {"source", "user"},
          {"enabled", false},
          {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", command}, {"args", args}}},
          {"tool_snapshots", json::array()}};
}

class McpServerEnableE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    OSTREL_REQUIRE_NODE();
    const auto everything = mcp_server_bin("mcp-server-everything");
    ASSERT_TRUE(std::filesystem::exists(everything)) << "run scripts/setup to install the npm test servers";
    json servers = {{"everything", stdio_entry("everything", everything.string(), {})},
                    {"broken", stdio_entry("broken", "node", {mcp_double_script().string(), "exit-during-initialize"})}};
    // The file has to be in place before the app is built, since the app is meant to start with
    // these two rows.
    write_text(state_file(), json{{"servers", servers}, {"updated_at", nullptr}}.dump());
    app = std::make_unique<HeadlessApp>(
        HeadlessApp::Options{.home = home.path(), .extra_env = {{"OSTREL_LOG_PROFILE", "debug"}}});
    client = connect(*app);
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
  }

  std::filesystem::path state_file() const { return home.user_data_root() / "mcp" / ".state" / "servers.json"; }
  // Called once a command has answered, when the file must be whole: json::parse throws on text
  // that is not JSON, and that fails the test.
  json stored(const std::string& name) const { return json::parse(read_text(state_file()))["servers"][name]; }

  TempHome home;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(McpServerEnableE2e, EnablingProbesTheServerStoresItsToolsAndAnswersTheRow) {
  // The name is sent with blanks and a capital, and must still find the row stored as
  // "everything".
  auto enabled = client->call("sidebar_set_mcp_server_enabled", {{"name", " Everything "}, {"enabled", true}});
  ASSERT_TRUE(enabled.ok) << enabled.error;
  EXPECT_EQ(enabled.value["name"], "everything");
  EXPECT_EQ(enabled.value["enabled"], true);
  // The status sums up the row: active with tools and no error, partial in the next test where an
  // enabled row has an error and no tools, and disabled once it is switched off.
  EXPECT_EQ(enabled.value["status"], "active");
  EXPECT_GT(enabled.value["tool_count"].get<int>(), 0);
  EXPECT_TRUE(enabled.value["last_error"].is_null());

  const auto entry = stored("everything");
  EXPECT_EQ(entry["enabled"], true);
  EXPECT_TRUE(entry["last_checked_at"].is_string());
  bool has_echo = false;
  // The echo tool may stand anywhere in the list, so the order in which the server reports its
  // tools does not matter.
  for (const auto& tool : entry["tool_snapshots"]) has_echo = has_echo || tool["alias_name"] == "mcp_everything__echo";
  EXPECT_TRUE(has_echo) << entry.dump();

  // Switching it off keeps its tools and answers the disabled row.
  auto disabled = client->call("sidebar_set_mcp_server_enabled", {{"name", "everything"}, {"enabled", false}});
  ASSERT_TRUE(disabled.ok) << disabled.error;
  EXPECT_EQ(disabled.value["status"], "disabled");
  EXPECT_EQ(stored("everything")["enabled"], false);
}

// The switch and the probe are judged apart: the command succeeds and the row is enabled, while
// the failure shows only in the status and last_error.
TEST_F(McpServerEnableE2e, AFailingProbeStillEnablesTheServerWithTheStderrExcerptAsItsError) {
  auto enabled = client->call("sidebar_set_mcp_server_enabled", {{"name", "broken"}, {"enabled", true}});
  ASSERT_TRUE(enabled.ok) << enabled.error;
  EXPECT_EQ(enabled.value["enabled"], true);
  EXPECT_EQ(enabled.value["status"], "partial");
  EXPECT_EQ(enabled.value["tool_count"], 0);
  // The text joins the failed step, the exit code and what the double wrote to stderr, so a user
  // can see why the process ended.
  EXPECT_EQ(enabled.value["last_error"],
            "MCP stdio initialize failed: connection closed: the server exited with code 3; "
            "stderr: fatal: the double's configuration is missing");
  EXPECT_EQ(stored("broken")["last_error"], enabled.value["last_error"]);
}

TEST_F(McpServerEnableE2e, BadNamesFailWithTheirTextsAndChangeNothing) {
  const auto before = read_text(state_file());
  // A name of blanks only counts as empty and gets its own error, unlike a proper name that
  // matches no row.
  auto blank = client->call("sidebar_set_mcp_server_enabled", {{"name", "   "}, {"enabled", true}});
  ASSERT_FALSE(blank.ok);
  EXPECT_EQ(blank.error, "server name must not be empty");
  auto unknown = client->call("sidebar_set_mcp_server_enabled", {{"name", "nowhere"}, {"enabled", true}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "MCP_SERVER_NOT_FOUND: 'nowhere'");
  // Neither refusal may write the file, so its text has to be identical.
  EXPECT_EQ(read_text(state_file()), before);
}

}  // namespace
}  // namespace ostrel::test
