// The start-up pieces in process: the assembly, the menu, the main-window
// routine and its command, the MCP list seeding and the background tasks.
#include <atomic>
#include <gtest/gtest.h>

#include "chat/scheduler/scheduler_dispatch.hpp"
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "chat/chat_manager.hpp"
#include "infra/config/environment.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "main/app_menu.hpp"
#include "main/application.hpp"
#include "main/commands/command_table.hpp"
#include "main/deferred_tasks.hpp"
#include "main/main_window.hpp"
#include "shell/document_preview/document_preview_sessions.hpp"
#include "main/mcp_seed.hpp"
#include "tools/exec/managed_process.hpp"
#include "main/update/update_state.hpp"
#include "startup_test_support.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel::infra::Json;
using ostrel::test::LogLine;

using ostrel::test::write_text;

// A temporary home whose log is written in the debug profile.
class StartupPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is in place before the log state is reset, so logging that starts afresh finds
    // the debug profile already set. The member home exists by then, as gtest builds the fixture
    // before it calls SetUp.
    home.set_env("OSTREL_LOG_PROFILE", "debug");
    ostrel::infra::reset_log_state_for_tests();
  }
  // gtest calls TearDown before the fixture's members are destroyed, so the log state is reset
  // while the temporary home is still there.
  void TearDown() override { ostrel::infra::reset_log_state_for_tests(); }

  // Reads the file anew on each call, so a test sees what was written since its last look. If the
  // file cannot be opened the list is empty.
  std::vector<LogLine> log() const { return ostrel::test::read_log(home.user_data_root() / "app.log"); }
  // Keeps file order, so index 0 is the oldest match. Free-text lines have an empty event name and
  // drop out for any non-empty name.
  std::vector<LogLine> events(const std::string& name) const {
    std::vector<LogLine> out;
    for (auto& line : log()) {
      if (line.event_name() == name) out.push_back(line);
    }
    return out;
  }

  ostrel::test::TempHome home;
};

TEST_F(StartupPartsTest, AssemblyRegistersEveryPieceOnce) {
  ostrel::main::Application application;
  // Fatal on failure, since the checks below look inside what the assembly built.
  ASSERT_TRUE(ostrel::main::assemble(application, {}).has_value());
  auto& states = application.app.states;
  EXPECT_TRUE(states.find<ostrel::tools::ExecRuntimeState>());
  EXPECT_TRUE(states.find<ostrel::main::AppUpdateRuntimeState>());
  EXPECT_TRUE(states.find<ostrel::chat::ChatManager>());
  EXPECT_TRUE(states.find<ostrel::main::PendingDeepLinkUrls>());
  EXPECT_TRUE(states.find<ostrel::chat::SchedulerRuntimeState>());
  // The preview sessions come with their URI scheme and the page's commands.
  EXPECT_TRUE(states.find<ostrel::shell::DocumentPreviewState>());
  EXPECT_TRUE(application.uri_schemes.contains("document-preview"));
  EXPECT_TRUE(application.commands.contains("get_document_preview_descriptor"));
  // Compared as a whole vector, so the order of the plugins counts as well as their names.
  EXPECT_EQ(application.plugins, (std::vector<std::string>{"dialog", "process", "updater", "single-instance",
                                                           "deep-link", "os", "global-shortcut"}));
  EXPECT_TRUE(application.startup_hook);
  EXPECT_TRUE(application.commands.contains("force_unminimize_window"));
  EXPECT_TRUE(application.app.menu.find_item("app.check_for_updates"));
  EXPECT_TRUE(application.app.window_host->has_window("main"));
  EXPECT_TRUE(application.app.windows.token_for_window("main"));

  // A second assembly of the same application has to answer an error instead of replacing the
  // states. The message names the type whose registration was refused.
  auto again = ostrel::main::assemble(application, {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "state for type 'ExecRuntimeState' is already managed");
}

TEST(AppMenu, UpdateItemFollowsTheFirstItemOfTheApplicationSubmenuDisabled) {
  ostrel::shell::AppHandle app;
  auto menu = ostrel::main::build_app_menu(app);
  ASSERT_TRUE(menu.has_value());
  ASSERT_FALSE(menu->items.empty());
  const auto& first = menu->items.front();
  ASSERT_EQ(first.kind, ostrel::shell::MenuItem::Kind::submenu);
  // Guards the two indexes read below. Asking for three items and not two also means that the
  // update item is not the last of its submenu.
  ASSERT_GE(first.items.size(), 3u);
  EXPECT_EQ(first.items[0].id, "about");
  const auto& update = first.items[1];
  EXPECT_EQ(update.id, "app.check_for_updates");
  EXPECT_EQ(update.text, "Check for Updates\xE2\x80\xA6");  // one U+2026, not three full stops
  EXPECT_FALSE(update.enabled);
  EXPECT_FALSE(update.accelerator.has_value());

  // A disabled item delivers no click; once enabled, its id reaches the handler.
  app.menu.set_menu(*menu);
  std::vector<std::string> clicked;
  // The id arrives as a view, so it is copied into a string of its own before the handler returns.
  app.menu.set_event_handler([&](std::string_view id) { clicked.emplace_back(id); });
  app.menu.deliver_event("app.check_for_updates");
  EXPECT_TRUE(clicked.empty());
  // Enabling and relabelling both address the item by id. The id does not change with the text, so
  // the next delivery still reports app.check_for_updates.
  ASSERT_TRUE(app.menu.set_item_enabled("app.check_for_updates", true));
  ASSERT_TRUE(app.menu.set_item_text("app.check_for_updates", "Install Update"));
  app.menu.deliver_event("app.check_for_updates");
  app.menu.deliver_event("copy");
  // Three deliveries were made but two arrive: the one sent while the item was disabled left
  // nothing behind, not even a delayed click.
  EXPECT_EQ(clicked, (std::vector<std::string>{"app.check_for_updates", "copy"}));
  EXPECT_EQ(app.menu.find_item("app.check_for_updates")->text, "Install Update");
  EXPECT_FALSE(app.menu.set_item_enabled("missing", true));
}

// Adds a headless window host and the real command table to the log fixture. The thread that runs
// the test plays the main thread, and tests start a second thread where they need a call from
// elsewhere.
class MainWindowTest : public StartupPartsTest {
 protected:
  void SetUp() override {
    StartupPartsTest::SetUp();
    // Binding comes first, so the host receives an executor that already knows its main thread.
    // The off-thread tests depend on this binding to tell the two kinds of caller apart.
    executor.bind_to_current_thread();
    host = std::make_shared<ostrel::shell::HeadlessWindowHost>(executor);
    app.window_host = host;
    commands = ostrel::main::build_command_table();
  }

  // Runs a command with an empty argument object and hands back its answer. The callback writes to
  // a local variable by reference, so this helper suits just those commands that answer before
  // dispatch returns.
  ostrel::shell::CommandResult call(const std::string& command) {
    std::optional<ostrel::shell::CommandResult> answer;
    bool found = ostrel::shell::dispatch(commands, app, tasks, {command, ostrel::infra::IpcJson::object(), false},
                                         [&](ostrel::shell::CommandResult result) { answer = std::move(result); });
    EXPECT_TRUE(found);
    EXPECT_TRUE(answer.has_value()) << "a synchronous command answers before dispatch returns";
    // Without an answer the caller gets the error "no answer" instead of reading an empty
    // optional, so the test fails with a readable message.
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  // Declared before the host that is built on it, and so destroyed after this fixture's reference
  // to that host is released.
  ostrel::shell::MainExecutor executor;
  std::shared_ptr<ostrel::shell::HeadlessWindowHost> host;
  ostrel::shell::AppHandle app;
  ostrel::shell::CommandTable commands;
  // Declared last and so destroyed first, while the app and the command table that dispatch was
  // given still exist.
  ostrel::infra::TaskRunner tasks{"test tasks", 4};
};

TEST_F(MainWindowTest, HiddenWindowIsShownRaisedAndFocusedByTheCommand) {
  // The new window starts hidden and without focus, which is what was_visible and was_focused
  // record below.
  host->add_window("main");
  auto answer = call("force_unminimize_window");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_TRUE(host->is_visible("main").value());
  EXPECT_TRUE(host->is_focused("main").value());

  auto ready = events("window.main_window_ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].level, "INFO");
  // The was_ fields hold the state before the call and the is_ field the state after it. A line
  // that read both at the end would report true for was_visible here.
  EXPECT_EQ(ready[0].fields(), (Json{{"status", "ok"},
                                     {"reason", "global_shortcut"},
                                     {"was_visible", false},
                                     {"was_focused", false},
                                     {"is_focused", true},
                                     {"app_activated", true},
                                     {"native_window_promoted", true}}));

  // Off the main thread the application is not activated; the rest still happens.
  host->hide("main");
  // The thread is joined at once, so the two threads never touch the host together. A failing
  // ASSERT_TRUE in the lambda leaves just the lambda; the count of log lines below then shows the
  // missing call.
  std::thread([&] { ASSERT_TRUE(ostrel::main::ensure_main_window_ready(app, "run_ready").has_value()); }).join();
  ready = events("window.main_window_ready");
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[1].fields()["app_activated"], false);
  EXPECT_EQ(ready[1].fields()["is_focused"], true);
}

TEST_F(MainWindowTest, TheMainWindowIsLaidOutBeforeItIsShownAndAFailedLayoutIsLogged) {
  host->add_window("main");
  // The work area equals the whole screen, so no panel or dock shifts the expected position.
  ostrel::shell::Monitor screen{.name = "screen", .width = 1920, .height = 1080, .work_area_width = 1920,
                                .work_area_height = 1080};
  host->set_monitors({screen}, 0);
  ASSERT_TRUE(ostrel::main::ensure_main_window_ready(app, "run_ready").has_value());
  // The window is centred: (1920 - 1000) / 2 = 460 across, and (1080 - 625) / 2 = 227.5, cut to
  // 227, down. The list also fixes the order: the window leaves the maximized and minimized states
  // before it is sized and placed, and focus comes last.
  EXPECT_EQ(host->window_calls(), (std::vector<std::string>{"unmaximize(main)", "unminimize(main)",
                                                             "set_size(main, 1000, 625)",
                                                             "set_position(main, 460, 227)", "focus(main)"}));
  auto layout = events("window.layout");
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(layout[0].field("reason"), "run_ready");
  EXPECT_EQ(layout[0].field("window_label"), "main");

  host->hide("main");
  // The message is 130 characters long, ten more than the log keeps, so the expected error_code is
  // 120 of them followed by the truncation mark.
  host->fail_operation("set_size", std::string(130, 'r'));
  ASSERT_TRUE(ostrel::main::ensure_main_window_ready(app, "setup_deferred").has_value())
      << "a window that cannot be laid out is still brought up";
  EXPECT_TRUE(host->is_visible("main").value());
  // The log is read again from its start, so the successful layout is still entry 0 and the failed
  // one is entry 1.
  layout = events("window.layout");
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[1].level, "WARN");
  EXPECT_EQ(layout[1].fields(), (Json{{"status", "failed"},
                                      {"reason", "setup_deferred"},
                                      {"window_label", "main"},
                                      {"error_code", std::string(120, 'r') + "...[truncated]"}}));
  // One readiness line for each of the two calls: a failed layout does not suppress it.
  EXPECT_EQ(events("window.main_window_ready").size(), 2u);
}

TEST_F(MainWindowTest, MissingMainWindowIsTheCommandsErrorAndALoggedFailure) {
  // Another window exists under a different label, so the lookup has to go by name and must not
  // settle for whichever window it finds.
  host->add_window("document-preview-1");
  auto answer = call("force_unminimize_window");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "main window not found");
  EXPECT_TRUE(events("window.main_window_ready").empty()) << "the command answers the error; it logs nothing";

  // The scheduled form hands no result back to its caller, so the log is where its failure becomes
  // visible.
  ostrel::main::schedule_main_window_ready(app, executor, "setup_deferred");
  auto failed = events("window.main_window_ready");
  ASSERT_EQ(failed.size(), 1u) << "handed over on the main thread, the call ran at once";
  EXPECT_EQ(failed[0].level, "WARN");
  // A failure carries three fields and none of the visibility or focus ones, as there was no
  // window to ask.
  EXPECT_EQ(failed[0].fields(),
            (Json{{"status", "failed"}, {"reason", "setup_deferred"}, {"error_code", "main window not found"}}));
}

TEST_F(MainWindowTest, ReadinessHandedOverFromAnotherThreadRunsOnTheMainThreadLater) {
  host->add_window("main");
  // Joining first makes sure the hand-over is complete, so the hidden window below means queued
  // work and not a thread that has yet to start.
  std::thread([&] { ostrel::main::schedule_main_window_ready(app, executor, "setup_deferred"); }).join();
  EXPECT_FALSE(host->is_visible("main").value()) << "queued, not run on the calling thread";
  // Runs the queue on the test's thread, which SetUp bound as the main one; this is why
  // app_activated is true below.
  executor.run_pending();
  EXPECT_TRUE(host->is_visible("main").value());
  auto ready = events("window.main_window_ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].field("reason"), "setup_deferred");
  EXPECT_EQ(ready[0].fields()["app_activated"], true) << "it ran on the main thread";
}

// --- MCP server list seeding -------------------------------------------------

class McpSeedTest : public StartupPartsTest {
 protected:
  void SetUp() override {
    StartupPartsTest::SetUp();
    home.set_env("OSTREL_RESOURCE_DIR", resources.string());
  }

  fs::path mcp() const { return home.user_data_root() / "mcp"; }
  fs::path target() const { return mcp() / ".state" / "servers.json"; }
  fs::path bundled() const { return resources / "mcp" / ".state" / "servers.json"; }
  // The development variable names <root>/app; its seed sits in <root>/mcp.
  void use_dev_source(const std::string& value) { home.set_env("OSTREL_DEV_SOURCE_DIR", value); }
  fs::path dev_seed() const { return home.path() / "src" / "mcp" / ".state" / "servers.json"; }
  std::string dev_source() const { return (home.path() / "src" / "app").string(); }

  // Joins level and status, as in "WARN mcp_seed_missing", so one comparison checks both, and the
  // length of the list shows how many lines were written. Lines of other services under the same
  // event name are left out.
  std::vector<std::string> seed_statuses() {
    std::vector<std::string> out;
    for (auto& line : events("resource.init")) {
      if (line.field("service") == "mcp") out.push_back(line.level + " " + line.field("status"));
    }
    return out;
  }

  // Initialised from home, which belongs to the base class and is therefore built already. The
  // fixture does not create the folder; a test puts there what it needs.
  fs::path resources = home.path() / "package" / "resources";
};

TEST_F(McpSeedTest, CopiesTheFirstAvailableCandidateByteForByteWithItsOwnersMode) {
  struct Case {
    const char* name;
    bool dev_file;
    bool bundled_file;
    std::string dev_variable;  // empty: unset
    std::string expected_content;
    std::string expected_status;
  };
  const std::string dev_text = "{\"servers\":{\"dev\":{}},\"updated_at\":null}\n";
  // The last byte, 0xFF, is neither valid UTF-8 nor part of the JSON. Seeding that parsed the list
  // and wrote it out again could not reproduce it, so a match shows a plain copy of bytes.
  const std::string bundled_text = "{\n  \"servers\": {},\n  \"updated_at\": null\n}\n\xff";
  const Case cases[] = {
      {"dev wins over bundled", true, true, dev_source(), dev_text, "INFO mcp_seeded:dev"},
      {"bundled without a dev copy", false, true, dev_source(), bundled_text, "INFO mcp_seeded:bundled"},
      {"blank dev variable adds no candidate", true, true, "  \t ", bundled_text, "INFO mcp_seeded:bundled"},
      {"release run", true, true, "", bundled_text, "INFO mcp_seeded:bundled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the previous case's target and also app.log, so the statuses read below belong to
    // this case alone. The target must go, or seeding would keep it and skip.
    fs::remove_all(home.user_data_root());
    fs::remove_all(home.path() / "src");
    fs::remove_all(resources);
    // The folder named by the development variable exists in each case, even when no list is
    // placed beside it.
    fs::create_directories(home.path() / "src" / "app");
    if (c.dev_file) write_text(dev_seed(), dev_text);
    if (c.bundled_file) {
      write_text(bundled(), bundled_text);
      // Gives the bundled file mode 0640. Masked with the owner's bits, 0640 & 0700 is 0600, so
      // the copy must lose the group's read permission.
      fs::permissions(bundled(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                      fs::perm_options::replace);
    }
    // The environment outlives a turn of the loop, so an empty entry has to unset the variable;
    // otherwise the release case would inherit the blank value of the case before it.
    if (c.dev_variable.empty()) ostrel::infra::unset_environment_value("OSTREL_DEV_SOURCE_DIR");
    else use_dev_source(c.dev_variable);

    ASSERT_TRUE(ostrel::main::seed_mcp_state_if_missing(mcp()).has_value());
    EXPECT_EQ(ostrel::test::read_whole_file(target()), c.expected_content);
    EXPECT_EQ(seed_statuses(), std::vector<std::string>{c.expected_status});
    if (c.expected_status.ends_with("bundled")) {
      // The owner's bits of the bundled file; the copy is the user's alone.
      EXPECT_EQ(fs::status(target()).permissions(), fs::status(bundled()).permissions() & fs::perms::owner_all);
    }
  }
}

TEST_F(McpSeedTest, AnythingAlreadyAtTheTargetIsKept) {
  // A usable source is present throughout, so a skip can be put down to the target and not to a
  // lack of candidates.
  write_text(bundled(), "{\"servers\":{}}");
  for (const char* kind : {"empty file", "broken file", "folder", "dangling link"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(home.user_data_root());
    fs::create_directories(target().parent_path());
    // Stays empty for the folder and the link, where it is not read; the two file kinds store what
    // they wrote, for the comparison at the end.
    std::string kept;
    if (std::string(kind) == "folder") fs::create_directory(target());
    else if (std::string(kind) == "dangling link") fs::create_symlink(home.path() / "nowhere.json", target());
    else write_text(target(), kept = (std::string(kind) == "broken file" ? "{not json" : ""));

    ASSERT_TRUE(ostrel::main::seed_mcp_state_if_missing(mcp()).has_value());
    EXPECT_EQ(seed_statuses(), std::vector<std::string>{"INFO mcp_seed_skip:existing"});
    // The link is tested first because is_directory and exists follow links. A dangling link looks
    // absent to exists, and a copy written through it would create nowhere.json, so that file must
    // not appear.
    if (fs::is_symlink(target())) EXPECT_FALSE(fs::exists(home.path() / "nowhere.json"));
    else if (fs::is_directory(target())) EXPECT_TRUE(fs::is_empty(target()));
    else EXPECT_EQ(ostrel::test::read_whole_file(target()), kept);
  }
}

TEST_F(McpSeedTest, NoCandidateIsAWarningAndNoFile) {
  use_dev_source(dev_source());
  fs::create_directories(bundled());  // a folder where the packaged list would be is skipped
  // Having nothing to copy still counts as success for the caller; the warning is the sole trace.
  ASSERT_TRUE(ostrel::main::seed_mcp_state_if_missing(mcp()).has_value());
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_EQ(seed_statuses(), std::vector<std::string>{"WARN mcp_seed_missing"});
}

TEST_F(McpSeedTest, TargetFolderThatCannotBeCreatedIsTheError) {
  write_text(bundled(), "{}");
  // A regular file under the name of the folder makes creating the folder fail, whatever rights
  // the test runs with.
  write_text(mcp() / ".state", "a file where the folder belongs");
  auto seeded = ostrel::main::seed_mcp_state_if_missing(mcp());
  ASSERT_FALSE(seeded.has_value());
  EXPECT_FALSE(seeded.error().empty());
  EXPECT_EQ(seeded.error().find("Failed to seed"), std::string::npos) << "the folder's own I/O message";
  // The failure goes to the caller as an error, and no seeding status is logged as well.
  EXPECT_TRUE(seed_statuses().empty());
}

// --- Background tasks --------------------------------------------------------

TEST_F(StartupPartsTest, DeferredTaskLogsAFailedBootstrapCut) {
  ostrel::infra::TaskRunner runner("deferred", 2);
  std::string long_error(200, 'e');
  // Atomic, because the two tasks may raise it at the same time.
  std::atomic<int> snapshots = 0;
  // The empty braces pass no runtime step, and the task has to go on to the bootstrap without one.
  ostrel::main::spawn_deferred_startup_task(
      runner, {}, [&](std::stop_token) -> std::expected<void, std::string> { return std::unexpected(long_error); },
      [&] { ++snapshots; });
  ostrel::main::spawn_deferred_startup_task(
      runner, {}, [](std::stop_token) -> std::expected<void, std::string> { return {}; }, [&] { ++snapshots; });
  // The tasks hold references to this test's locals, so they have to finish before the test
  // returns.
  ASSERT_TRUE(runner.wait_finished(ostrel::infra::deadline_after(60s)));
  EXPECT_EQ(snapshots, 2) << "the first snapshot follows a failed bootstrap as well as a successful one";
  auto failed = events("resource.init");
  ASSERT_EQ(failed.size(), 1u) << "a successful bootstrap logs nothing";
  EXPECT_EQ(failed[0].level, "WARN");
  EXPECT_EQ(failed[0].fields(), (Json{{"status", "mcp_bootstrap_failed"},
                                      {"service", "mcp"},
                                      {"error_code", std::string(120, 'e') + "...[truncated]"}}));
}

// The uv copy is current before the MCP bootstrap may start a stdio server
// that runs it, and the first snapshot sees both.
TEST_F(StartupPartsTest, DeferredTaskRunsTheRuntimeBootstrapThenTheMcpBootstrapThenTheSnapshot) {
  ostrel::infra::TaskRunner runner("deferred", 1);
  std::mutex mutex;
  std::vector<std::string> steps;
  // The steps run on a task thread, hence the lock. The final comparison can do without it, since
  // the runner has finished by then.
  const auto step = [&](std::string name) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(name));
  };
  ostrel::main::spawn_deferred_startup_task(
      runner, [&] { step("runtime"); },
      [&](std::stop_token) -> std::expected<void, std::string> {
        step("mcp");
        return {};
      },
      [&] { step("snapshot"); });
  ASSERT_TRUE(runner.wait_finished(ostrel::infra::deadline_after(60s)));
  EXPECT_EQ(steps, (std::vector<std::string>{"runtime", "mcp", "snapshot"}));
}

TEST_F(StartupPartsTest, SchedulerTimerTicksAtOnceThenEachPeriodAndSurvivesErrors) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.005");  // 150 ms
  // Read after the scale is set, so the bound checked below is the shortened period of 30 s ×
  // 0.005 and not the full one.
  const auto period = ostrel::infra::slow_constant(ostrel::main::scheduler_timer_period);
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::chrono::steady_clock::time_point> ticks;
  // Each tick fails on purpose: a timer that stopped at the first error would never reach the
  // three ticks awaited below.
  auto timer = ostrel::main::spawn_scheduler_timer([&](std::stop_token) -> std::expected<void, std::string> {
    std::lock_guard lock(mutex);
    ticks.push_back(std::chrono::steady_clock::now());
    cv.notify_all();
    return std::unexpected(std::string("boom"));
  });
  {
    // The scope gives the mutex back before the wait for the timer. A tick that is under way needs
    // the mutex, and would otherwise hold up the end of the timer.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return ticks.size() >= 3; }));
  }
  timer->request_stop();
  ASSERT_TRUE(timer->wait_finished(ostrel::infra::deadline_after(60s)));

  std::lock_guard lock(mutex);
  // Just a lower bound is checked, as a busy machine may delay a tick. Starting at 1 gives each
  // tick a predecessor: three ticks make two gaps.
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], period);
  std::size_t error_lines = 0;
  // The tick error is a free-text line, not an event, so it is matched on its whole text.
  for (auto& line : log()) error_lines += line.text == "[scheduler-timer] tick error: boom" ? 1 : 0;
  // Compared with the ticks counted and not with 3, since further ticks may have run before the
  // stop took effect.
  EXPECT_EQ(error_lines, ticks.size()) << "one line per failed tick, and the timer went on";
}

TEST_F(StartupPartsTest, SchedulerTimerFirstTickDoesNotWaitForAPeriod) {
  // The full 30 s period: the first tick must come long before it.
  std::mutex mutex;
  std::condition_variable cv;
  bool ticked = false;
  auto timer = ostrel::main::spawn_scheduler_timer([&](std::stop_token) -> std::expected<void, std::string> {
    std::lock_guard lock(mutex);
    ticked = true;
    cv.notify_all();
    return {};
  });
  {
    std::unique_lock lock(mutex);
    // A timer that paused first would need 30 s and miss this 20 s limit. The check is not fatal,
    // so the timer is still stopped in order when it fails.
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return ticked; }));
  }
  timer->request_stop();
  // The tick refers to mutex, cv and ticked, so the timer must have ended before they go out of
  // scope.
  ASSERT_TRUE(timer->wait_finished(ostrel::infra::deadline_after(60s)));
}

}  // namespace
