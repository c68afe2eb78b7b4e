// End-to-end start-up: the real executable in a temporary home. The log (debug
// profile) shows the start-up steps in order; the MCP server list is seeded;
// the .env files apply by their rules; SIGTERM flushes telemetry and exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "runtime/runtime_manager/managed_python_version.hpp"
#include "startup_test_support.hpp"
#include "support/bridge_client.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/headless_app.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel::test::BridgeClient;
using ostrel::test::HeadlessApp;
using ostrel::test::LogLine;

using ostrel::test::write_text;

// A temporary folder for homes, resource folders and source trees, removed afterwards.
struct Scratch {
  // Created by the member initializer, so a Scratch owns a folder from the moment it exists. Tests
  // declare it before the app, which is therefore destroyed before the folder is removed.
  fs::path path = ostrel::test::make_temp_dir("ostrel-startup-");
  ~Scratch() {
    // With an error code, remove_all reports a failed removal there instead of throwing, since an
    // exception leaving a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

fs::path user_root(const HeadlessApp& app) { return app.home() / "Documents" / "Ostrel"; }
fs::path user_servers_json(const HeadlessApp& app) { return user_root(app) / "mcp" / ".state" / "servers.json"; }

// Builds options with the debug profile, which replaces any profile the caller put in env. Passing
// a home lets two runs share one, as the seeding test does; the other tests leave it empty.
HeadlessApp::Options debug_run(std::map<std::string, std::string> env = {}, fs::path home = {}) {
  env["OSTREL_LOG_PROFILE"] = "debug";
  return HeadlessApp::Options{std::move(home), std::move(env), {}};
}

// `expected` appear in `lines` in this order (other lines may come between).
void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const auto& want : expected) {
    auto found = std::find(at, lines.end(), want);
    ASSERT_NE(found, lines.end()) << "missing, or out of order: " << want;
    // The search resumes after the match, so a line expected twice must also be logged twice. With
    // lines a, b, a and expected a, a, the second search starts at b and finds the last entry. A
    // failed assertion returns from this helper only, not from the test.
    at = found + 1;
  }
}

// Returns the first matching line as a pointer into the caller's vector, or null. It is valid only
// while that vector lives unchanged, so when the log is read in the same expression the result may
// be tested for null but not kept.
const LogLine* find_event(const std::vector<LogLine>& lines, const std::string& name, const std::string& key,
                          const std::string& value) {
  for (const auto& line : lines) {
    if (line.event_name() == name && line.field(key.c_str()) == value) return &line;
  }
  return nullptr;
}

// Waits (at most a minute) for the deferred start-up task's last line.
bool wait_for_deferred_startup(const HeadlessApp& app) {
  // A steady clock keeps the limit right if the system time is changed. The log file is read
  // afresh every 20 ms, as the app goes on appending to it from another process.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (ostrel::test::read_whole_file(user_root(app) / "app.log").find("[startup] deferred start-up task finished") ==
         std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(StartupE2E, StepsAreLoggedInOrderBeforeTheBridgeServes) {
  Scratch scratch;
  // This resource folder holds a server list but no .env file, which is why the expected lines
  // below include the skipped and missing bundled env file next to a successful seeding.
  fs::path resources = scratch.path / "resources";
  write_text(resources / "mcp" / ".state" / "servers.json", "{\"servers\":{},\"updated_at\":null}");
  HeadlessApp app(debug_run({{"OSTREL_RESOURCE_DIR", resources.string()}}));
  auto lines = app_log(app);
  auto texts = ostrel::test::summaries(lines);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "app.start starting") << "the first line of the process";
  EXPECT_EQ(lines.front().fields()["app_version"], "2606.29.1");
  EXPECT_EQ(lines.front().fields()["os"], "linux");
  // The window line is listed twice on purpose: it is logged once when the set-up is deferred and
  // again when the app is running, and the two are told apart by their reason further down. The
  // bridge line comes last because clients must not be served before the steps above it.
  expect_in_order(texts, {
                             "app.start starting",
                             "resource.init env_skip:bundled",
                             "resource.init env_missing:bundled",
                             "[config] Auth env initialized from region: us",
                             "resource.init mcp_seeded:bundled",
                             "resource.init ok",
                             "window.titlebar_style_applied ok",
                             "window.main_window_ready ok",
                             "app.lifecycle run_ready",
                             "window.main_window_ready ok",
                             "[bridge] listening on 127.0.0.1:" + std::to_string(app.port()),
                         });
  // The order check lets other lines come between, so a line that must not appear needs a check of
  // its own.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "resource.init telemetry_init_failed"), 0);

  const auto* deferred = find_event(lines, "window.main_window_ready", "reason", "setup_deferred");
  const auto* run_ready = find_event(lines, "window.main_window_ready", "reason", "run_ready");
  ASSERT_TRUE(deferred && run_ready);
  // Both pointers lead into the same vector, so comparing them compares the positions of the two
  // lines in the log.
  EXPECT_LT(deferred, run_ready);
  // The same fields are read from both lines: the window is not yet visible when the set-up is
  // deferred, and is visible by the time the app runs.
  EXPECT_EQ(deferred->fields()["was_visible"], false);
  EXPECT_EQ(deferred->fields()["is_focused"], true);
  EXPECT_EQ(deferred->fields()["app_activated"], true);
  EXPECT_EQ(deferred->fields()["native_window_promoted"], true);
  EXPECT_EQ(run_ready->fields()["was_visible"], true) << "the hook had already shown it";
  EXPECT_EQ(run_ready->fields()["was_focused"], true);

  const auto* resources_ok = find_event(lines, "resource.init", "status", "ok");
  ASSERT_TRUE(resources_ok);
  EXPECT_TRUE(resources_ok->fields()["dur_ms"].is_number_unsigned());
  EXPECT_FALSE(resources_ok->fields().contains("service"));
  // These folders are expected although the test wrote nothing below the user root, so start-up
  // itself has to create them.
  for (const char* folder : {"workspaces", "skills/.state", "skills/.trash", ".skills", "mcp/.state", "runtime/bin",
                             "runtime/cache", "runtime/python"}) {
    EXPECT_TRUE(fs::is_directory(user_root(app) / folder)) << folder;
  }
  EXPECT_TRUE(fs::is_directory(app.home() / ".local" / "share" / "com.ostrel.desktop"));
  EXPECT_EQ(app.terminate(), 0);
}

// The build's resource folder holds the packaged uv: a fresh start makes the
// runtime tree and, once the bridge serves, copies it in, after logging the
// managed Python it chose.
TEST(StartupE2E, AFreshStartMakesTheRuntimeTreeAndCopiesThePackagedUvIn) {
  // The index address is padded with blanks on purpose; the line about the package index aliases
  // is still expected below.
  HeadlessApp app(debug_run({{"OSTREL_PIP_INDEX_URL", " http://127.0.0.1:9/simple "}}));
  // The bridge already serves while the copy is under way, so the files and the log may be looked
  // at only once the deferred task has logged its end.
  ASSERT_TRUE(wait_for_deferred_startup(app));
  const auto lines = app_log(app);
  const auto texts = ostrel::test::summaries(lines);
  expect_in_order(texts, {"resource.init managed_python_version_selected", "resource.init ok",
                          "[bridge] listening on 127.0.0.1:" + std::to_string(app.port()),
                          "[startup] deferred start-up task finished"});
  const auto* chosen = find_event(lines, "resource.init", "status", "managed_python_version_selected");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->field("service"), "runtime");
  // The expected version comes from the same selection function, run here on the same machine, so
  // the test does not depend on which Python the host has.
  const auto host = ostrel::runtime::choose_managed_python_version("/");
  EXPECT_EQ(chosen->field("python_version"), host.python_version);
  EXPECT_EQ(chosen->field("source"), host.source);
  EXPECT_EQ(find_event(lines, "resource.init", "status", "runtime_bootstrap_failed"), nullptr);
  const auto* aliases = find_event(lines, "resource.init", "status", "python_package_index_env_ready");
  ASSERT_TRUE(aliases);
  EXPECT_EQ(aliases->fields()["env_alias_count"], 3);
  const auto* command_env = find_event(lines, "resource.init", "status", "host_command_env_ready");
  ASSERT_TRUE(command_env);
  EXPECT_EQ(command_env->field("service"), "command_env");
  // A lower bound, not an exact number, as the search path differs from host to host: 5 entries
  // pass, 4 do not.
  EXPECT_GT(command_env->fields()["path_entries"].get<int>(), 4);
  const auto* assets = find_event(lines, "resource.init", "status", "runtime_bootstrap_python_dir_set");
  ASSERT_TRUE(assets);
  // Only the end of the path is compared because the part before it depends on where the build
  // folder lies.
  EXPECT_TRUE(assets->field("path").ends_with("resources/runtime-bootstrap/python"));

  const fs::path runtime = user_root(app) / "runtime";
  for (const char* folder : {"bin", "cache/uv", "cache/python", "python", "workspaces", "shared-envs/workspace",
                             "shared-envs/quarantine", "shared-envs/locks", "system-python"})
    EXPECT_TRUE(fs::is_directory(runtime / folder)) << folder;
  const fs::path bin = runtime / "bin" / "x86_64-unknown-linux-gnu";
  // Compares the whole mode, so a copy that lost its execute bits fails, and so does one with
  // extra write permission for the group.
  for (const char* name : {"uv", "uvx"}) EXPECT_EQ(fs::status(bin / name).permissions(), fs::perms(0755)) << name;
  // uvx is a small shell script that finds its own folder and hands its arguments to the uv beside
  // it, so the two files have to be in the same folder. The text is compared in full, including
  // the final line break.
  EXPECT_EQ(ostrel::test::read_text(bin / "uvx"),
            "#!/bin/sh\nset -eu\nSCRIPT_DIR=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd)\n"
            "exec \"$SCRIPT_DIR/uv\" tool run \"$@\"\n");
  // The copied manifest has to equal the packaged one, which is read from the resources next to
  // the executable.
  EXPECT_EQ(ostrel::test::read_text(bin / "manifest.json"),
            ostrel::test::read_text(ostrel::test::ostrel_executable().parent_path() / "resources" / "runtime-bootstrap" /
                                    "x86_64-unknown-linux-gnu" / "manifest.json"));
  EXPECT_EQ(app.terminate(), 0);
}

TEST(StartupE2E, ShippedServerListIsSeededOnceAndNeverOverwritten) {
  fs::path shipped = ostrel::test::ostrel_executable().parent_path() / "resources" / "mcp" / ".state" / "servers.json";
  ASSERT_TRUE(fs::is_regular_file(shipped));
  auto shipped_bytes = ostrel::test::read_whole_file(shipped);
  auto parsed = ostrel::infra::json_parse(shipped_bytes);
  // The shipped list must be empty, or the names found after the first start could not be put down
  // to the bootstrap.
  ASSERT_TRUE(parsed && (*parsed)["servers"].is_object() && (*parsed)["servers"].empty());

  Scratch scratch;
  {
    // The inner scope ends the first process before the list is replaced and a second one is
    // started on the same home; two running at once would share their files.
    HeadlessApp first(debug_run({}, scratch.path));
    EXPECT_TRUE(find_event(app_log(first), "resource.init", "status", "mcp_seeded:bundled"));
    // The empty shipped list, then the built-in servers the start-up bootstrap adds to it.
    ASSERT_TRUE(ostrel::test::wait_for_mcp_startup_probes(first.home() / "Documents" / "Ostrel"));
    auto seeded = ostrel::infra::json_parse(ostrel::test::read_whole_file(user_servers_json(first)));
    ASSERT_TRUE(seeded && (*seeded)["servers"].is_object());
    std::vector<std::string> names;
    for (const auto& [name, entry] : (*seeded)["servers"].items()) names.push_back(name);
    // An exact comparison: a third server in the seeded list fails the test just as a missing one
    // does.
    EXPECT_EQ(names, (std::vector<std::string>{"patent-search", "web-search"}));
    EXPECT_EQ(first.terminate(), 0);
  }
  // The user's own list (here one the seed would not even parse) stays as it is.
  const std::string users_list = "{\"servers\":{\"mine\":{}}} trailing";
  write_text(scratch.path / "Documents" / "Ostrel" / "mcp" / ".state" / "servers.json", users_list);
  HeadlessApp second(debug_run({}, scratch.path));
  // Compared as raw text, since the trailing word makes the list invalid JSON and there is no
  // parsed form to compare.
  EXPECT_EQ(ostrel::test::read_whole_file(user_servers_json(second)), users_list);
  // The second start reports that it skipped the seeding because a list exists, where the first
  // one reported that it had seeded it.
  EXPECT_TRUE(find_event(app_log(second), "resource.init", "status", "mcp_seed_skip:existing"));
  EXPECT_EQ(second.terminate(), 0);
}

TEST(StartupE2E, EnvFilesFollowDevelopmentAndPackagedRules) {
  // One start-up with its own files and environment, together with the region and the env log
  // lines it has to produce. An absent dev_env_file means that no development file is written,
  // which is not the same as an empty one.
  struct Case {
    const char* name;
    std::optional<std::string> dev_env_file;  // <scratch>/.env beside the source folder
    std::string dev_variable;                 // empty: unset; else relative to the scratch folder or blanks
    std::string expected_region;
    std::vector<std::string> expected_events;  // "LEVEL status" of the env events, in order
  };
  // Every source names a different region: the packaged file eu, the process environment cn, the
  // development file stage. The region in the log therefore tells which of them won.
  const std::string packaged = "OSTREL_DESKTOP_REGION=eu\nexport PACKAGED=1\n";
  // Traced for two cases: with no development variable the packaged eu replaces the environment's
  // cn; with "src" set but no development file the packaged one is still skipped, so cn stays. In
  // the malformed case the warnings say the file was skipped, yet its first line has taken effect,
  // hence stage.
  const Case cases[] = {
      {"packaged file overrides the process environment", std::nullopt, "", "eu",
       {"INFO env_loaded:bundled"}},
      {"development file wins and the packaged one is skipped", "OSTREL_DESKTOP_REGION=stage\n", "src", "stage",
       {"INFO env_loaded:dev", "INFO env_mode:dev"}},
      {"development without a file still skips the packaged one", std::nullopt, "src", "cn",
       {"WARN env_skip:dev", "WARN env_missing:dev", "INFO env_mode:dev"}},
      {"blank development variable counts as unset", "OSTREL_DESKTOP_REGION=stage\n", "   ", "eu",
       {"INFO env_loaded:bundled"}},
      {"malformed development file keeps the lines before the fault", "OSTREL_DESKTOP_REGION=stage\nBAD LINE\n", "src",
       "stage", {"WARN env_skip:dev", "WARN env_missing:dev", "INFO env_mode:dev"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a .env written for one cannot reach the next.
    Scratch scratch;
    fs::path resources = scratch.path / "package";
    write_text(resources / ".env", packaged);
    fs::create_directories(scratch.path / "src");
    // The development file goes beside the src folder, not into it, because it is looked for in
    // the parent of the folder that the variable names.
    if (c.dev_env_file) write_text(scratch.path / ".env", *c.dev_env_file);
    std::map<std::string, std::string> env{{"OSTREL_RESOURCE_DIR", resources.string()},
                                           {"OSTREL_DESKTOP_REGION", "cn"}};
    // An empty entry leaves the variable out of the environment altogether. "src" becomes a full
    // path in this case's folder, while the blanks are passed on as they are, to be treated as
    // unset by the app.
    if (!c.dev_variable.empty()) {
      env["OSTREL_DEV_SOURCE_DIR"] = c.dev_variable == "src" ? (scratch.path / "src").string() : c.dev_variable;
    }
    HeadlessApp app(debug_run(env));
    auto lines = app_log(app);
    std::vector<std::string> env_events;
    for (const auto& line : lines) {
      // Other parts of start-up log under the same event name, so the service field is what
      // singles out the env lines.
      if (line.event_name() == "resource.init" && line.field("service") == "env") {
        env_events.push_back(line.level + " " + line.field("status"));
      }
    }
    // Level and order both count, and the list must match exactly, so an additional env line fails
    // the case too.
    EXPECT_EQ(env_events, c.expected_events);
    auto texts = ostrel::test::summaries(lines);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[config] Auth env initialized from region: " + c.expected_region),
              texts.end());
    if (std::string(c.name).starts_with("malformed")) {
      const auto* skip = find_event(lines, "resource.init", "status", "env_skip:dev");
      ASSERT_TRUE(skip);
      // The bad text stands on the second line of that case's file, and the logged error has to
      // name this line so that a user can find it.
      EXPECT_NE(skip->field("error_code").find("line 2"), std::string::npos) << skip->field("error_code");
    }
    EXPECT_EQ(app.terminate(), 0);
  }
}

TEST(StartupE2E, LogSettingsFromTheEnvFileTakeEffect) {
  Scratch scratch;
  fs::path resources = scratch.path / "package";
  write_text(resources / ".env", "OSTREL_LOG_PROFILE=support\n");
  // Built without debug_run, which would put a profile of its own into the environment; here the
  // file is the only place where the test sets one.
  HeadlessApp app(HeadlessApp::Options{{}, {{"OSTREL_RESOURCE_DIR", resources.string()}}, {}});
  BridgeClient client(app.port());
  client.send_token(app.token());
  auto profile = client.call("get_log_profile");
  ASSERT_TRUE(profile.ok) << profile.error;
  // Asks the running app itself, so this checks the profile in force and not just which log file
  // exists.
  EXPECT_EQ(profile.value, "support");
  // Lines after the file was applied go to the support profile's file.
  auto texts = ostrel::test::summaries(ostrel::test::read_log(user_root(app) / "support.log"));
  // The listening line is written late in the start-up, after the env file was read, so it has to
  // be found in support.log.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "[bridge] listening on 127.0.0.1:" + std::to_string(app.port())),
            texts.end());
  EXPECT_EQ(app.terminate(), 0);
}

// Lists the event names in the order of the server's requests. Bodies that are not JSON or carry
// no source_type are passed over, so unrelated requests do not disturb the order check.
std::vector<std::string> tracked_event_names(const ostrel::test::LoopbackServer& server) {
  std::vector<std::string> names;
  for (const auto& request : server.requests()) {
    auto body = ostrel::infra::json_parse(request.body);
    if (body && body->contains("source_type")) names.push_back((*body)["source_type"].get<std::string>());
  }
  return names;
}

TEST(StartupE2E, SigtermQueuesShutdownAndFlushesTelemetryBeforeExiting) {
  // Declared before the app so that it is still there to answer while the app shuts down, and is
  // destroyed after it.
  ostrel::test::LoopbackServer server;
  server.reply_json("POST", "/ostrel/tracking/add", "{}");
  HeadlessApp app(debug_run({{"OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", server.base_url()}}));
  // The process has ended once this returns, so the events it flushed can be read at once, without
  // polling.
  EXPECT_EQ(app.terminate(30s), 0);

  auto names = tracked_event_names(server);
  expect_in_order(names, {"app.first_launch", "app.started", "app.shutdown"});
  for (const auto& request : server.requests()) {
    auto body = ostrel::infra::json_parse(request.body);
    // The check for a parsed body comes first because the second half reads from it. Events other
    // than the shutdown are skipped; that one exists at all is checked by the order test above.
    if (!body || (*body)["source_type"] != "app.shutdown") continue;
    // The detail is JSON text inside the JSON body and needs a parse of its own.
    auto detail = ostrel::infra::json_parse((*body)["event_detail_str"].get<std::string>());
    ASSERT_TRUE(detail);
    // Searches the dumped text, so the session's length is found at whatever depth it sits in the
    // detail.
    EXPECT_NE(ostrel::infra::json_dump(*detail).find("session_dur_secs"), std::string::npos);
  }
}

TEST(StartupE2E, ExitWaitsForTelemetryOnlySoLong) {
  ostrel::test::LoopbackServer server;
  server.reply_stall("POST", "/ostrel/tracking/add", "application/json");
  // Scaled: the 5-second wait for the batcher becomes half a second.
  HeadlessApp app(debug_run({{"OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", server.base_url()},
                             {"OSTREL_TEST_TIME_SCALE", "0.1"}}));
  // Without this wait the signal could arrive before a send had begun, and the exit would then
  // have nothing to wait for.
  ASSERT_TRUE(server.wait_for_requests(1, 30s)) << "the first event is being sent and hangs";
  EXPECT_EQ(app.terminate(30s), 0) << "the exit goes on while the send still hangs";
  // Released only after the exit: letting the reply go earlier would allow the send to finish, and
  // the test would no longer show that the wait is limited.
  server.release_stalls();
}

}  // namespace
