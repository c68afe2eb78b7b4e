// End-to-end: the sidebar's MCP drawer over the bridge against the real
// executable: the server and tool lists, delete (refused for built-in
// servers), and the refresh of every enabled server against the real
// server-everything and the scripted doubles.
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

// Builds one entry of the stored server list. Passing tools stands for what an earlier probe
// found, so a test can have known tools without running the server.
json stdio_entry(const std::string& name, const std::string& source, bool enabled, const std::string& command,
                 const std::vector<std::string>& args, json tools = json::array()) {
  return {{"name", name},
          {"source", source},
          {"enabled", enabled},
          {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", command}, {"args", args}}},
          {"tool_snapshots", std::move(tools)}};
}

// Each test writes a server list, starts the core over it, then compares the bridge's answers with
// the list left on disk.
class McpSidebarServersE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    OSTREL_REQUIRE_NODE();
    ASSERT_TRUE(std::filesystem::exists(mcp_server_bin("mcp-server-everything")))
        << "run scripts/setup to install the npm test servers";
  }
  void start(const json& servers) {
    // Written before the launch, so the core starts with this list and adds its built-in servers
    // to it.
    write_text(state_file(), json{{"servers", servers}, {"updated_at", nullptr}}.dump());
    app = std::make_unique<HeadlessApp>(
        HeadlessApp::Options{.home = home.path(), .extra_env = {{"OSTREL_LOG_PROFILE", "debug"}}});
    client = connect(*app);
    // The tests go on to compare or overwrite the state file, so the start-up work on it has to be
    // over first.
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
  }
  std::filesystem::path state_file() const { return home.user_data_root() / "mcp" / ".state" / "servers.json"; }
  // Reads the file anew on each call, so checks see what was really saved and not what an answer
  // claimed.
  json stored() const { return json::parse(read_text(state_file()))["servers"]; }

  TempHome home;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

const json kept_tool = {{"alias_name", "mcp_off__kept"},
                        {"original_name", "kept"},
                        {"description", "Kept from before"},
                        {"input_schema", {{"type", "object"}}},
                        {"role", "unknown"}};

TEST_F(McpSidebarServersE2e, ListsDeleteAndItsRefusalOfBuiltInServers) {
  // The source " Built_In " has odd case and spaces on purpose: the refusal below shows that it
  // still counts as built-in. As "web-search" is already in the list, start-up adds only one
  // server, 3 + 1 = 4, while the refresh test below gets 3 + 2 = 5.
  start({{"myserver", stdio_entry("myserver", "user", true, "node", {"x"})},
         {"off", stdio_entry("off", "user", false, "node", {"x"}, json::array({kept_tool}))},
         {"web-search", stdio_entry("web-search", " Built_In ", true, "node", {"x"})}});

  auto servers = client->call("sidebar_list_mcp_servers", json::object());
  ASSERT_TRUE(servers.ok) << servers.error;
  // The three given and the seeded built-in "patent-search".
  ASSERT_EQ(servers.value["servers"].size(), 4u);
  std::vector<std::string> keys;
  // The keys are compared as a list, so their order counts as well as their presence, and a new
  // field in the row has to be added here too.
  for (const auto& [key, value] : servers.value["servers"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "source", "transport", "launcher", "description", "status",
                                            "enabled", "can_delete", "pinned", "tool_count", "last_checked_at",
                                            "last_error", "tools"}));
  // The index fits rows in name order: myserver, off, patent-search, web-search.
  EXPECT_EQ(servers.value["servers"][1]["name"], "off");
  EXPECT_TRUE(servers.value["servers"][1]["last_checked_at"].is_null());

  auto tools = client->call("sidebar_list_mcp_tools", json::object());
  ASSERT_TRUE(tools.ok) << tools.error;
  // Only "off" came with a stored tool. Its row shows that the tools of a disabled server stay
  // listed but cannot be used.
  ASSERT_EQ(tools.value["tools"].size(), 1u);
  EXPECT_EQ(tools.value["tools"][0]["name"], "mcp_off__kept");
  EXPECT_EQ(tools.value["tools"][0]["status"], "disabled");
  EXPECT_EQ(tools.value["tools"][0]["can_use"], false);

  // The whole text is kept, so that the refused delete and the two failed ones below can be shown
  // to change not a single byte.
  const auto before = read_text(state_file());
  auto forbidden = client->call("sidebar_delete_mcp_server", {{"name", "web-search"}});
  ASSERT_FALSE(forbidden.ok);
  EXPECT_EQ(forbidden.error,
            "MCP_SERVER_DELETE_FORBIDDEN: 'web-search' is a built-in or official server and cannot be deleted");
  EXPECT_EQ(read_text(state_file()), before);

  struct Case {
    json name;
    std::string error;
  };
  // "ghost" is a well-formed name without an entry, while the blank one already fails the name
  // check, hence the two different errors.
  for (const auto& c : std::vector<Case>{{"ghost", "MCP_SERVER_NOT_FOUND: 'ghost'"},
                                         {"  ", "INVALID_MCP_SERVER_NAME: use lowercase letters, numbers, '-' or '_'"}}) {
    auto failed = client->call("sidebar_delete_mcp_server", {{"name", c.name}});
    ASSERT_FALSE(failed.ok) << c.name;
    EXPECT_EQ(failed.error, c.error);
  }
  EXPECT_EQ(read_text(state_file()), before);

  // The name is trimmed and lower-cased before the lookup, so " MyServer " removes "myserver".
  auto deleted = client->call("sidebar_delete_mcp_server", {{"name", " MyServer "}});
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_EQ(deleted.value, (json{{"ok", true}}));
  EXPECT_FALSE(stored().contains("myserver"));
}

TEST_F(McpSidebarServersE2e, ARefreshProbesEnabledServersAndLeavesDisabledOnesAlone) {
  // The command of "off" would create this file, and nothing else does, so its absence at the end
  // proves that the server was never started.
  const auto marker = home.path() / "disabled-started";
  // One case for each outcome: a real server with tools, a double that exposes none, and a
  // disabled server that must not run.
  start({{"everything", stdio_entry("everything", "user", true, mcp_server_bin("mcp-server-everything").string(), {})},
         {"empty", stdio_entry("empty", "user", true, "node", {mcp_double_script().string(), "echo-params"})},
         {"off", stdio_entry("off", "user", false, "sh", {"-c", "touch '" + marker.string() + "'"},
                             json::array({kept_tool}))}});
  // A disabled server probed long ago, with the error of that probe.
  json with_history = json::parse(read_text(state_file()));
  with_history["servers"]["off"]["last_checked_at"] = "2026-01-02T03:04:05+00:00";
  with_history["servers"]["off"]["last_error"] = "old error";
  // Saved while the core is running, so the refresh has to take the history from the file and
  // carry it over.
  write_text(state_file(), with_history.dump());
  const auto off_before = stored()["off"];

  auto refreshed = client->call("sidebar_refresh_mcp_servers", json::object());
  ASSERT_TRUE(refreshed.ok) << refreshed.error;
  const auto& rows = refreshed.value["servers"];
  // With the two built-in servers seeded at start-up.
  ASSERT_EQ(rows.size(), 5u);
  // The rows are in name order again, so "empty" comes before "everything" and "off" is third.
  EXPECT_EQ(rows[0]["name"], "empty");
  // The server answered but offered no tool, which gives "partial" with an error text, not
  // "active".
  EXPECT_EQ(rows[0]["status"], "partial");
  EXPECT_EQ(rows[0]["tool_count"], 0);
  EXPECT_EQ(rows[0]["description"], "");
  EXPECT_EQ(rows[0]["last_error"], "MCP_SERVER_HAS_NO_TOOLS: 'empty' did not expose any tools");
  EXPECT_EQ(rows[1]["name"], "everything");
  EXPECT_EQ(rows[1]["status"], "active");
  // The exact number belongs to the installed npm package, so only its being above zero is
  // checked.
  EXPECT_GT(rows[1]["tool_count"].get<int>(), 0);
  EXPECT_EQ(rows[2]["status"], "disabled");

  const auto after = stored();
  EXPECT_TRUE(after["everything"]["last_checked_at"].is_string());
  // Not probed: tools, last_checked_at and last_error as they were.
  for (const char* key : {"tool_snapshots", "last_checked_at", "last_error", "enabled"})
    EXPECT_EQ(after["off"][key], off_before[key]) << key;
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a disabled server was started";
}

TEST_F(McpSidebarServersE2e, ADamagedListShowsEmptyButFailsTheRefreshAndIsKept) {
  start(json::object());
  // Cut-off JSON that no parser accepts. The list call answers with no rows, while the refresh
  // reports the error and must not write over the text.
  write_text(state_file(), "{damaged");
  auto servers = client->call("sidebar_list_mcp_servers", json::object());
  ASSERT_TRUE(servers.ok) << servers.error;
  EXPECT_EQ(servers.value, (json{{"servers", json::array()}}));
  auto refreshed = client->call("sidebar_refresh_mcp_servers", json::object());
  ASSERT_FALSE(refreshed.ok);
  // rfind with position 0 tests for a prefix. What follows it is the parser's own message, which
  // is left open and printed on failure.
  EXPECT_EQ(refreshed.error.rfind("Failed to parse MCP state '" + state_file().string() + "': ", 0), 0u)
      << refreshed.error;
  EXPECT_EQ(read_text(state_file()), "{damaged");

  // Without a list the refresh answers no servers and leaves an empty list behind.
  std::filesystem::remove(state_file());
  // The built-in servers do not come back here: they are seeded at start-up, not by a refresh.
  auto empty = client->call("sidebar_refresh_mcp_servers", json::object());
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value, (json{{"servers", json::array()}}));
  // Parsing succeeds only if the refresh has created the file again.
  EXPECT_TRUE(json::parse(read_text(state_file()))["servers"].empty());
}

}  // namespace
}  // namespace ostrel::test
