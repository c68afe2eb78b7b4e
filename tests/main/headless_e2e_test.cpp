// End-to-end: the real executable, headless, in a temporary home, spoken to
// over the bridge protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "main/launch_options.hpp"
#include "main/main_window.hpp"
#include "support/bridge_client.hpp"
#include "support/text_files.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"

using ostrel::infra::OrderedJson;
using ostrel::test::BridgeClient;
using ostrel::test::HeadlessApp;
using namespace std::chrono_literals;

namespace {

using ostrel::test::connect;

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    entries.push_back(entry.path().lexically_relative(folder).string());
  std::ranges::sort(entries);
  return entries;
}

TEST(HeadlessApp, AnswersCommandsOverTheBridge) {
  HeadlessApp app;
  auto client = connect(app);

  auto unknown = client->call("start_cha");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "Command start_cha not found");

  auto profile = client->call("get_log_profile");
  ASSERT_TRUE(profile.ok) << profile.error;
  EXPECT_EQ(profile.value, "release");

  auto paths = client->call("get_app_paths");
  ASSERT_TRUE(paths.ok) << paths.error;
  paths.value.erase("commands");  // the list of commands: the next test
  EXPECT_EQ(ostrel::infra::json_dump(paths.value),
            R"({"app_data_dir":")" + (app.home() / ".local/share/com.ostrel.desktop").string() +
                R"(","workspaces_dir":")" + (app.home() / "Documents/Ostrel").string() +
                R"(","max_concurrent_tasks":3})");

  auto bad = client->call("set_log_profile", {{"profile", "debug"}, {"ttlMinutes", "5"}});
  EXPECT_EQ(bad.error, "invalid args `ttlMinutes` for command `set_log_profile`: invalid type: string \"5\", "
                       "expected an integer");
  auto snake = client->call("set_log_profile", {{"Profile", "debug"}});
  EXPECT_EQ(snake.error,
            "invalid args `profile` for command `set_log_profile`: command set_log_profile missing required key profile");
}

// The interface learns from this answer which commands the core has; a
// subsystem not built yet has none, and calling one is "not found".
TEST(HeadlessApp, StartUpAnswerListsTheCommandsTheCoreHas) {
  HeadlessApp app;
  auto client = connect(app);
  auto paths = client->call("get_app_paths");
  ASSERT_TRUE(paths.ok) << paths.error;
  const auto& listed = paths.value["commands"];
  ASSERT_TRUE(listed.is_array());
  std::vector<std::string> commands;
  for (const auto& name : listed) commands.push_back(name.get<std::string>());
  EXPECT_TRUE(std::ranges::is_sorted(commands));
  EXPECT_EQ(std::ranges::adjacent_find(commands), commands.end()) << "each name once";
  for (const char* present : {"get_app_paths", "start_chat", "sidebar_get_memory_overview", "get_update_state",
                              "force_unminimize_window", "take_pending_deep_link_urls", "scheduler_mark_run_started",
                              "scheduler_finish_run", "start_oauth_loopback_login", "get_control_plane_snapshot"}) {
    EXPECT_NE(std::ranges::find(commands, present), commands.end()) << present;
  }
  for (const char* absent : {"no_such_command"}) {
    EXPECT_EQ(std::ranges::find(commands, absent), commands.end()) << absent;
    auto call = client->call(absent);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.error, std::string("Command ") + absent + " not found");
  }
}

TEST(HeadlessApp, SynchronousCallsAreAnsweredInSendOrder) {
  HeadlessApp app;
  auto client = connect(app);
  std::vector<std::int64_t> ids;
  const char* profiles[] = {"debug", "support", "release", "debug", "release"};
  for (int round = 0; round < 4; ++round) {
    for (const char* p : profiles) {
      ids.push_back(client->send_call("set_log_profile", {{"profile", p}}));
      ids.push_back(client->send_call("get_log_profile", OrderedJson::object()));
    }
  }
  for (std::size_t i = 0; i < ids.size(); i += 2) {
    auto set = client->read_answer(ids[i]);
    auto got = client->read_answer(ids[i + 1]);
    ASSERT_TRUE(set.ok && got.ok);
    EXPECT_EQ(got.value, set.value);  // each read sees the write sent just before it
  }
}

TEST(HeadlessApp, RefusesWrongTokensAndForeignOriginsWithNothingRun) {
  HeadlessApp app;
  {
    BridgeClient client(app.port());
    client.send_token("0000");
    client.send_text(R"({"id":1,"cmd":"set_log_profile","args":{"profile":"debug"}})");
    EXPECT_TRUE(client.closed_by_server(10s));
  }
  EXPECT_THROW(BridgeClient(app.port(), {.host_header = "", .origin_header = "http://attacker.example"}),
               std::runtime_error);
  EXPECT_THROW(BridgeClient(app.port(), {.host_header = "attacker.example", .origin_header = ""}),
               std::runtime_error);
  auto client = connect(app);
  EXPECT_EQ(client->call("get_log_profile").value, "release");  // the refused call never ran
}

// Options that only print, and command lines that are refused, end at once
// and start nothing: no file appears in the home folder.
TEST(HeadlessApp, PrintingOptionsAndRefusedCommandLinesStartNothing) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string stdout_start;
    std::string stderr_start;
  };
  const std::string usage = "usage: ostrel [--headless] [--port N] [--version] [--help] [deep links...]\n";
  const std::vector<Case> cases = {
      {{"--version"}, 0, "ostrel 2606.29.1\n", ""},
      {{"--help"}, 0, usage, ""},
      {{"--headless", "-h"}, 0, usage, ""},
      {{"--headles"}, 2, "", "ostrel: Unknown option: --headles\n" + usage},
      {{"--scheduled-scan", "--scheduled-task-idx=1"}, 2, "", "ostrel: Unknown option: --scheduled-task-idx=1\n" + usage},
      {{"--headless", "--port"}, 2, "", "ostrel: --port needs a value\n" + usage},
      {{"--port", "70000"}, 2, "", "ostrel: Invalid port: 70000\n" + usage},
  };
  for (const Case& c : cases) {
    ostrel::test::TempHome home;
    ostrel::infra::ProcessSpec spec;
    spec.program = ostrel::test::ostrel_executable().string();
    spec.arguments = c.arguments;
    spec.environment = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", home.data_home().string()},
                        {"XDG_RUNTIME_DIR", home.runtime_dir().string()}};
    spec.timeout = 30s;
    const auto before = folder_entries(home.path());
    auto run = ostrel::infra::run_process(spec);
    ASSERT_TRUE(run) << run.error();
    const std::string name = c.arguments.back();
    EXPECT_EQ(run->status.exit_code, c.exit_code) << name;
    EXPECT_TRUE(run->stdout_text.starts_with(c.stdout_start) && (c.exit_code == 0 || run->stdout_text.empty()))
        << name << ": " << run->stdout_text;
    EXPECT_TRUE(run->stderr_text.starts_with(c.stderr_start) && (c.exit_code != 0 || run->stderr_text.empty()))
        << name << ": " << run->stderr_text;
    EXPECT_EQ(folder_entries(home.path()), before) << name;
  }
}

// A headless start says how to open the page; the token itself goes only to a
// terminal, never to an output that may be a log file.
TEST(HeadlessApp, SaysHowToOpenThePageWithoutPrintingTheTokenToAPipe) {
  HeadlessApp app;
  const std::string base = "http://127.0.0.1:" + std::to_string(app.port()) + "/";
  for (int i = 0; i < 500 && app.stdout_text().find("Open the interface") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(app.stdout_text().find("Ostrel bridge listening on " + base + "\nOpen the interface at " + base +
                                   "#token=<token>: the token is printed only to a terminal; start with "
                                   "OSTREL_BRIDGE_TOKEN set to choose it\n"),
            std::string::npos)
      << app.stdout_text();
  EXPECT_EQ(app.stdout_text().find(app.token()), std::string::npos);
  EXPECT_EQ(ostrel::main::headless_page_hint(base + "#token=t&label=main", base, true),
            "Open the interface at " + base + "#token=t&label=main\n");
}

TEST(HeadlessApp, ExitsCleanlyOnSigterm) {
  HeadlessApp app;
  auto client = connect(app);
  ASSERT_TRUE(client->call("get_log_profile").ok);
  EXPECT_EQ(app.terminate(), 0);
}

// A headless run has no window: every page holds the main window's token, and
// closing it is refused rather than ending the run under all of them.
TEST(HeadlessApp, RefusesToCloseTheMainWindowAndKeepsServing) {
  HeadlessApp app;
  auto client = connect(app);
  auto closed = client->call("plugin:window|close");
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.error, ostrel::main::kHeadlessCloseRefusal);
  EXPECT_TRUE(client->call("get_log_profile").ok);
  EXPECT_EQ(app.terminate(), 0);
}

// The window layer is a module opened only for a window: a headless run maps
// neither the module nor the toolkit.
TEST(HeadlessApp, MapsNoWindowLibraries) {
  HeadlessApp app;
  auto client = connect(app);
  ASSERT_TRUE(client->call("get_log_profile").ok);
  auto maps = ostrel::test::read_text("/proc/" + std::to_string(app.pid()) + "/maps");
  ASSERT_NE(maps.find("libc.so"), std::string::npos) << maps;
  for (const char* library : {"ostrel_window.so", "libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
}

// The provider keys and the bridge token leave the program's own environment
// once read: what /proc shows of it holds none of them, and the program still
// works with them (the bridge answers with the token).
TEST(HeadlessApp, KeysAndTheBridgeTokenLeaveTheProgramsEnvironment) {
  HeadlessApp app({.extra_env = {{"OPENAI_API_KEY", "sk-sealed-openai"}, {"LLM_API_KEY", "sk-sealed-llm"}}});
  auto client = connect(app);
  ASSERT_TRUE(client->call("get_log_profile").ok);

  const std::string environ_text = ostrel::test::read_text("/proc/" + std::to_string(app.pid()) + "/environ");
  EXPECT_EQ(environ_text.find("sk-sealed-openai"), std::string::npos);
  EXPECT_EQ(environ_text.find("sk-sealed-llm"), std::string::npos);
  EXPECT_EQ(environ_text.find(app.token()), std::string::npos);
  EXPECT_NE(environ_text.find("HOME="), std::string::npos);  // the rest stays
}

}  // namespace
