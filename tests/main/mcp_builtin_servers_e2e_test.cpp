// End-to-end: the built-in MCP servers and the credential-provider servers in
// a headless app over the bridge, with the region's connect service played by
// loopback MCP doubles: first-start seeding and probes, the credential sync
// and its re-probe, the region switch, the start-up probes of user servers
// and the install command.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "infra/text/json.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/mcp_http_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

using json = infra::Json;
using namespace std::chrono_literals;

// Each test starts a headless app on a temporary home, drives it with bridge calls and judges it
// by the servers.json it writes and the requests the us and eu doubles recorded. start() comes
// before any bridge call: it writes the state file if one is given, points each region at its
// double and waits for the start-up probes. A double that has to answer those probes is set up
// before start(). Results that arrive in the background are polled through eventually() before
// exact values are asserted.
constexpr const char* patent_path = "/2b0355/logic-mcp";
constexpr const char* web_path = "/d87db7/mcp";
// The whole last_error expected on a credential-provider row while no key is synced. It is
// compared as full text, so a change of wording in the app fails these tests.
constexpr const char* auth_required = "MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key";

// A connect service: both built-in paths answer as MCP servers with one tool.
void serve_connect(McpHttpDouble& connect) {
  connect.serve_at(patent_path);
  connect.serve_at(web_path);
  // One tool is enough: the tests take a tool_snapshots size of 1 as the sign that a probe got
  // through with a key, against 0 on a row that was refused.
  connect.set_tools(json::array(
      {{{"name", "search_things"}, {"description", "Searches"}, {"inputSchema", {{"type", "object"}}}}}));
}

// Builds a row in the shape servers.json stores. It starts without tool snapshots, so any found
// later came from a probe.
json http_entry(const std::string& name, const std::string& source, bool enabled, const std::string& url,
                bool credential_provider) {
  json transport = {{"kind", "streamable_http"}, {"url", url}};
  // Ties a user's own row to the synced credential. Such a row is expected to get the sign-in
  // error when the credential is cleared, even while it is disabled.
  if (credential_provider) transport["credential_provider"] = "quillop_access_key";
  return {{"name", name}, {"source", source}, {"enabled", enabled}, {"transport", transport},
          {"tool_snapshots", json::array()}};
}

// Builds a user's row that launches a local command. The env map carries settings for the launched
// process, such as the listing delay and log path of the node double.
json stdio_entry(const std::string& name, bool enabled, const std::string& command, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) {
  return {{"name", name},
          {"source", "user"},
          {"enabled", enabled},
          {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", command}, {"args", args}, {"env", env}}},
          {"tool_snapshots", json::array()}};
}

bool eventually(const std::function<bool()>& condition) {
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One more look after the deadline, so that a condition which came true during the last sleep
  // still counts.
  return condition();
}

// Compares the whole header, so a key sent with stray blanks does not match. It searches every
// request recorded so far and tells only that the key was used on that path, not that the latest
// request used it.
bool has_bearer(const McpHttpDouble& double_server, const std::string& path, const std::string& key) {
  for (const auto& request : double_server.requests())
    if (request.path == path && request.header("authorization") == "Bearer " + key) return true;
  return false;
}

// GoogleTest builds a new fixture for each test, so recorded requests, the home and the state file
// never carry over from one test to the next.
class McpBuiltinServersE2e : public ::testing::Test {
 protected:
  // Without servers no state file is written, which is the first-start case; otherwise the object
  // becomes the servers map, keyed by name. The fixture's own settings are written over the
  // caller's env, so a test can add a variable such as the time scale but cannot replace the
  // region domains set here.
  void start(std::optional<json> servers, std::map<std::string, std::string> env = {}) {
    if (servers) write_text(state_file(), json{{"servers", *servers}, {"updated_at", nullptr}}.dump());
    // Each region gets its own double, so the double that recorded a request tells which region
    // the app was using.
    env["OSTREL_REGION_US_CONNECT_DOMAIN"] = us.base_url();
    env["OSTREL_REGION_EU_CONNECT_DOMAIN"] = eu.base_url();
    env["OSTREL_DESKTOP_REGION"] = "us";
    env["OSTREL_LOG_PROFILE"] = "debug";
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(), .extra_env = env});
    client = connect(*app);
    // The test bodies make their bridge calls only after this wait, which keeps them from racing
    // the start-up probes.
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root())) << read_text(state_file());
  }
  std::filesystem::path state_file() const { return home.user_data_root() / "mcp" / ".state" / "servers.json"; }
  // Reads the file anew on each call. Text that does not parse, or that has no servers key, gives
  // an empty object, so a polling condition turns out false and is tried again.
  json stored() const {
    auto parsed = infra::json_parse(read_text(state_file()));
    return parsed && parsed->contains("servers") ? (*parsed)["servers"] : json::object();
  }
  bool checked(const json& servers, const std::string& name) const {
    // The contains test has to come first: servers is const here, and operator[] on a const object
    // must not be used with a missing key.
    return servers.contains(name) && servers[name]["last_checked_at"].is_string();
  }
  std::string log_text() const { return read_text(home.user_data_root() / "app.log"); }

  // Members are destroyed in reverse order: the client, then the app, then the home it writes to
  // and last the doubles it talks to. Keep the doubles and the home above the app so that they
  // outlive it.
  McpHttpDouble us;
  McpHttpDouble eu;
  TempHome home;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

// Takes the two built-in rows through one credential cycle: without a key they carry the error and
// no tools, a synced key brings one tool each, and a null key takes the tools away again.
TEST_F(McpBuiltinServersE2e, AFirstStartSeedsBothServersAndTheKeySyncReprobesThemWithTheKey) {
  serve_connect(us);
  start(std::nullopt);
  // A probe that lacks a key still counts as a check: last_checked_at becomes a string and
  // last_error is set, so this wait ends without any credential.
  ASSERT_TRUE(eventually([&] { auto s = stored(); return checked(s, "patent-search") && checked(s, "web-search"); }))
      << read_text(state_file());
  auto servers = stored();
  EXPECT_EQ(servers["patent-search"]["transport"]["url"], us.base_url() + patent_path);
  EXPECT_EQ(servers["web-search"]["transport"]["url"], us.base_url() + web_path);
  for (const char* name : {"patent-search", "web-search"}) {
    EXPECT_EQ(servers[name]["source"], "builtin");
    // The null default lets a missing bearer_token and an explicit null both pass; what matters is
    // that no token is stored with the transport.
    EXPECT_TRUE(servers[name]["transport"].value("bearer_token", json()).is_null());
    EXPECT_EQ(servers[name]["last_error"], auth_required);
    EXPECT_TRUE(servers[name]["tool_snapshots"].empty());
  }

  // The key is sent with blanks around it, and the wait below ends only once the header reads
  // exactly "Bearer key-one", so the app has to trim it.
  auto synced = client->call("sync_quillop_api_key", {{"quillopApiKey", "  key-one  "}});
  ASSERT_TRUE(synced.ok) << synced.error;
  EXPECT_TRUE(synced.value.is_null());
  ASSERT_TRUE(eventually([&] {
    auto s = stored();
    // The double records a request as the probe arrives, while the tools are stored only after it
    // was answered. Both are awaited, since the first does not prove the second.
    return has_bearer(us, patent_path, "key-one") && has_bearer(us, web_path, "key-one") &&
           s["patent-search"]["tool_snapshots"].size() == 1 && s["web-search"]["tool_snapshots"].size() == 1;
  })) << read_text(state_file());
  EXPECT_TRUE(stored()["web-search"]["last_error"].is_null());

  // Clearing the key marks them at once: the command answers after the marking.
  auto cleared = client->call("sync_quillop_api_key", {{"quillopApiKey", nullptr}});
  ASSERT_TRUE(cleared.ok) << cleared.error;
  servers = stored();
  for (const char* name : {"patent-search", "web-search"}) {
    EXPECT_EQ(servers[name]["last_error"], auth_required);
    EXPECT_TRUE(servers[name]["tool_snapshots"].empty());
  }

  // The explicit refresh answers every row; without a key each carries the sign-in error.
  auto refreshed = client->call("sidebar_refresh_credential_provider_mcp_servers");
  ASSERT_TRUE(refreshed.ok) << refreshed.error;
  ASSERT_EQ(refreshed.value["servers"].size(), 2u);
  EXPECT_EQ(refreshed.value["servers"][0]["name"], "patent-search");
  EXPECT_EQ(refreshed.value["servers"][0]["last_error"], auth_required);
  // By now the key has been synced, sent in headers and cleared again, so its absence from the log
  // and the state file covers the whole cycle.
  EXPECT_EQ(log_text().find("key-one"), std::string::npos);
  EXPECT_EQ(read_text(state_file()).find("key-one"), std::string::npos);
}

// The state file starts with a user's row under the name web-search, which the built-in seeding
// also uses, and a disabled credential-provider row. The first must come through every step
// unchanged; the second must take the sign-in error and stay off.
TEST_F(McpBuiltinServersE2e, ClearingTheCredentialMarksDisabledServersAndUsersWebSearchIsNeverTouched) {
  serve_connect(us);
  const json users_web = stdio_entry("web-search", false, "node", {"nowhere.js"});
  start(json{{"web-search", users_web},
             {"signed-off", http_entry("signed-off", "user", false, us.base_url() + "/mcp", true)}});
  ASSERT_TRUE(eventually([&] { return checked(stored(), "patent-search"); })) << read_text(state_file());
  // As given, with the keys the file always writes.
  const json web_before = stored()["web-search"];
  EXPECT_EQ(web_before["transport"]["command"], "node");
  EXPECT_EQ(web_before["source"], "user");
  EXPECT_EQ(web_before["updated_at"], "");
  // The row is disabled, so the start-up probes passed it by and it has never been checked.
  EXPECT_TRUE(web_before["last_checked_at"].is_null());

  // The access key has a command of its own but reaches the server in the same Bearer header as
  // the API key.
  ASSERT_TRUE(client->call("sync_quillop_access_key", {{"quillopAccessKey", "access-1"}}).ok);
  ASSERT_TRUE(eventually([&] { return has_bearer(us, patent_path, "access-1"); }));
  // A lone blank clears the credential, as null does for the API key. The rows are read straight
  // afterwards without polling, because they must be marked by the time the command answers.
  ASSERT_TRUE(client->call("sync_quillop_access_key", {{"quillopAccessKey", " "}}).ok);
  auto servers = stored();
  EXPECT_EQ(servers["signed-off"]["last_error"], auth_required);
  EXPECT_EQ(servers["signed-off"]["enabled"], false);
  EXPECT_EQ(servers["patent-search"]["last_error"], auth_required);

  ASSERT_TRUE(client->call("set_auth_env", {{"env", "eu"}}).ok);
  ASSERT_TRUE(eventually([&] {
    auto s = stored();
    // Only a finished check at the new address is awaited, not tools: the credential is cleared,
    // and eu serves no built-in path in this test.
    return checked(s, "patent-search") && s["patent-search"]["transport"]["url"] == eu.base_url() + patent_path;
  }));
  EXPECT_EQ(stored()["web-search"], web_before);
}

// The row "mine" also uses the credential provider but belongs to the user and points at us, so
// the region switch must leave it alone while the two seeded rows move to eu.
TEST_F(McpBuiltinServersE2e, ARegionSwitchMovesBothServersAndTheBackgroundBootstrapProbesExactlyThoseTwo) {
  serve_connect(us);
  serve_connect(eu);
  start(json{{"mine", http_entry("mine", "user", true, us.base_url() + "/mcp", true)}});
  ASSERT_TRUE(client->call("sync_quillop_api_key", {{"quillopApiKey", "key-two"}}).ok);
  ASSERT_TRUE(eventually([&] {
    auto s = stored();
    return s["patent-search"]["tool_snapshots"].size() == 1 && s["web-search"]["tool_snapshots"].size() == 1 &&
           s["mine"]["tool_snapshots"].size() == 1;
  })) << read_text(state_file());
  // Taken only after all three rows have their tool. A probe of "mine" still under way would
  // change the row later and break the comparison at the end.
  const auto mine_before = stored()["mine"];

  ASSERT_TRUE(client->call("set_auth_env", {{"env", "eu"}}).ok);
  // The test does not sync the key again after the switch, so one tool on each row shows that the
  // key was kept and used for the probes in the new region.
  ASSERT_TRUE(eventually([&] {
    auto s = stored();
    return checked(s, "patent-search") && checked(s, "web-search") &&
           s["patent-search"]["transport"]["url"] == eu.base_url() + patent_path &&
           s["web-search"]["transport"]["url"] == eu.base_url() + web_path &&
           s["web-search"]["tool_snapshots"].size() == 1 && s["patent-search"]["tool_snapshots"].size() == 1;
  })) << read_text(state_file());
  // One probe sends several requests to the same path, and the set folds them into one entry. A
  // probe of "mine" that went to eu would add "/mcp" and fail the comparison.
  std::set<std::string> paths;
  for (const auto& request : eu.requests()) paths.insert(request.path);
  EXPECT_EQ(paths, (std::set<std::string>{patent_path, web_path}));
  // The comparison includes last_checked_at, so a new probe that only moved the time would show up
  // as well.
  EXPECT_EQ(stored()["mine"], mine_before);
}

// Six slow servers are more than the limit of four, so some have to wait their turn, and a seventh
// never answers its handshake. The slow ones log their listings to one shared file, from which the
// overlap is counted.
TEST_F(McpBuiltinServersE2e, StartUpProbesAtMostFourUserServersAtOnceAndASilentOneKeepsItsTools) {
  OSTREL_REQUIRE_NODE();
  const auto list_log = home.path() / "listings.log";
  json servers = json::object();
  for (int i = 0; i < 6; ++i) {
    const std::string name = "slow-" + std::to_string(i);
    servers[name] = stdio_entry(name, true, "node", {mcp_double_script().string(), "slow-list"},
                                {{"MCP_DOUBLE_LIST_LOG", list_log.string()}, {"MCP_DOUBLE_LIST_DELAY_MS", "300"}});
  }
  json silent = stdio_entry("silent", true, "node", {mcp_double_script().string(), "never-initialize"});
  // Stands for a tool found in an earlier run, so that the test can tell a timeout that keeps the
  // old list from one that empties it.
  silent["tool_snapshots"] = json::array({{{"alias_name", "mcp_silent__old"},
                                           {"original_name", "old"},
                                           {"description", "From before"},
                                           {"input_schema", {{"type", "object"}}},
                                           {"role", "unknown"}}});
  servers["silent"] = silent;
  // 15 s per start-up probe becomes 3 s.
  start(servers, {{"OSTREL_TEST_TIME_SCALE", "0.2"}});
  ASSERT_TRUE(eventually([&] {
    auto s = stored();
    for (const auto& [name, entry] : s.items())
      if (!entry["last_checked_at"].is_string()) return false;
    // Nine rows are the six slow ones, "silent" and the two seeded built-ins. The size also
    // rejects an empty object, in which the loop above finds nothing to object to.
    return s.size() == 9;
  })) << read_text(state_file());

  auto stored_servers = stored();
  EXPECT_EQ(stored_servers["silent"]["last_error"], "MCP_PROBE_TIMEOUT: 'silent'");
  EXPECT_EQ(stored_servers["silent"]["tool_snapshots"], silent["tool_snapshots"]);
  for (int i = 0; i < 6; ++i) {
    const auto& entry = stored_servers["slow-" + std::to_string(i)];
    EXPECT_TRUE(entry["last_error"].is_null()) << entry.dump();
    EXPECT_EQ(entry["tool_snapshots"].size(), 1u);
  }
  int running = 0;
  int most = 0;
  std::istringstream lines(read_text(list_log));
  for (std::string line; std::getline(lines, line);) {
    // Each "start" opens a listing and any other line closes one. Two starts, an end, a start and
    // two ends give running 1, 2, 1, 2, 1, 0 and leave most at 2.
    running += line == "start" ? 1 : -1;
    most = std::max(most, running);
  }
  // Without this lower bound an empty log would leave most at 0 and meet the limit although no
  // listing was recorded.
  EXPECT_GE(most, 1);
  EXPECT_LE(most, 4);
}

TEST_F(McpBuiltinServersE2e, InstallAddsStdioAndHttpServersAndRefusesBadRequestsWithTheFileUnchanged) {
  OSTREL_REQUIRE_NODE();
  const auto everything = mcp_server_bin("mcp-server-everything");
  ASSERT_TRUE(std::filesystem::exists(everything)) << "run scripts/setup to install the npm test servers";
  McpHttpDouble remote;
  remote.set_server_name("X");  // too short to adopt: the requested name stays
  remote.set_tools(json::array({{{"name", "lookup"}, {"description", "Looks up"}, {"inputSchema", {{"type", "object"}}}}}));
  start(std::nullopt);
  ASSERT_TRUE(eventually([&] { return checked(stored(), "web-search"); }));

  // The name goes in as "Everything" and is answered and stored as "everything". That stored name
  // is what the duplicate request at the end of the table below runs into.
  auto stdio = client->call("sidebar_install_mcp_server",
                            {{"request", {{"name", "Everything"}, {"transport", "stdio"}, {"launcher", "command"},
                                          {"command", everything.string()}}}});
  ASSERT_TRUE(stdio.ok) << stdio.error;
  EXPECT_EQ(stdio.value["name"], "everything");
  EXPECT_EQ(stdio.value["transport"], "stdio");
  EXPECT_EQ(stdio.value["launcher"], "command");
  // The tools belong to the npm package, so the test asks only that there are some.
  EXPECT_GT(stdio.value["tool_count"].get<int>(), 0);
  EXPECT_EQ(stored()["everything"]["transport"]["command"], everything.string());

  // The url is sent with blanks around it and must be stored without them.
  auto http = client->call("sidebar_install_mcp_server",
                           {{"request", {{"name", "remote"}, {"transport", "streamable_http"}, {"url", "  " + remote.url() + " "}}}});
  ASSERT_TRUE(http.ok) << http.error;
  EXPECT_EQ(http.value["name"], "remote");
  EXPECT_EQ(http.value["tool_count"], 1);
  EXPECT_EQ(stored()["remote"]["transport"]["url"], remote.url());

  // Copied after both installs, so the comparison at the end shows that none of the refused
  // requests wrote to the file.
  const auto before = read_text(state_file());
  // Errors with this prefix concern the shape of the request; the others in the table come from
  // checking the values of a well-formed one.
  const std::string prefix = "invalid args `request` for command `sidebar_install_mcp_server`: ";
  struct Bad {
    json request;
    std::string error;
  };
  // The second row also lacks a package, yet the wrong type of its name is what gets reported: the
  // shape is judged before the launcher's own needs.
  const std::vector<Bad> bad = {
      {{{"transport", "stdio"}, {"launcher", "npx"}, {"package", "p"}}, prefix + "missing field `name`"},
      {{{"name", 7}, {"transport", "stdio"}, {"launcher", "npx"}}, prefix + "invalid type: integer `7`, expected a string"},
      {{{"name", "a1"}}, prefix + "missing field `transport`"},
      {{{"name", "a1"}, {"transport", "sse"}, {"url", "https://x.test"}},
       prefix + "unknown variant `sse`, expected `streamable_http` or `stdio`"},
      {{{"name", "a1"}, {"transport", "streamable_http"}}, prefix + "missing field `url`"},
      {{{"name", "a1"}, {"transport", "stdio"}, {"command", "x"}}, prefix + "missing field `launcher`"},
      {{{"name", "a1"}, {"transport", "stdio"}, {"launcher", "npx"}, {"command", "x"}}, "MCP_NPX_PACKAGE_REQUIRED"},
      {{{"name", "a1"}, {"transport", "streamable_http"}, {"url", "host/path"}},
       "INVALID_MCP_URL: relative URL without a base"},
      {{{"name", "-bad"}, {"transport", "stdio"}, {"launcher", "command"}, {"command", "x"}},
       "INVALID_MCP_SERVER_NAME: use lowercase letters, numbers, '-' or '_'"},
      {{{"name", "everything"}, {"transport", "stdio"}, {"launcher", "command"}, {"command", everything.string()}},
       "MCP_SERVER_ALREADY_EXISTS: 'everything'"},
  };
  // EXPECT rather than ASSERT lets the whole table run, and the dumped request tells which row
  // failed.
  for (const auto& [request, error] : bad) {
    auto refused = client->call("sidebar_install_mcp_server", {{"request", request}});
    EXPECT_FALSE(refused.ok) << request.dump();
    EXPECT_EQ(refused.error, error) << request.dump();
  }
  EXPECT_EQ(read_text(state_file()), before);
}

}  // namespace
}  // namespace ostrel::test
