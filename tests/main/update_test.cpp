// The update state machine driven through its commands and its menu item,
// against a loopback update host serving manifests and signed packages.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "infra/clock.hpp"
#include "infra/text/json.hpp"
#include "main/app_menu.hpp"
#include "main/update/update_errors.hpp"
#include "main/update/update_state.hpp"
#include "support/loopback_server.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"
#include "command_harness.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/hashing.hpp"
#include "main/update/update_flow.hpp"

namespace ostrel::main {
namespace {

namespace fs = std::filesystem;
using infra::IpcJson;
using namespace std::chrono_literals;

// Used for the endpoint, for the replies and for counting requests, so that all of them mean the
// same route.
constexpr const char* kManifestPath = "/linux-x86_64/stable/latest.json";
// The frozen clock of SetUp, 1797501600 seconds after the epoch, in the form in which the state
// reports it.
constexpr const char* kCheckedAt = "2026-12-17T10:00:00Z";

// The default equality lets a test compare whole lists of dialogs, and the stream operator lets
// gtest print them readably when they differ.
struct Dialog {
  std::string title;
  std::string text;
  shell::MessageDialogKind kind;
  bool operator==(const Dialog&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Dialog& d) {
    return out << "{" << d.title << ": " << d.text << (d.kind == shell::MessageDialogKind::error ? " (error)}" : "}");
  }
};

// Headless windows that remember the dialogs shown.
class RecordingWindows : public shell::HeadlessWindowHost {
 public:
  using HeadlessWindowHost::HeadlessWindowHost;
  // Stores the dialog and drops the window label. It may be called from an update task while the
  // test thread polls shown(), hence the lock.
  void show_message_dialog(std::string_view, std::string title, std::string text,
                           shell::MessageDialogKind kind) override {
    std::lock_guard lock(mutex);
    dialogs.push_back({std::move(title), std::move(text), kind});
  }
  // Hands out a copy made under the lock, so the caller can look at it while further dialogs
  // arrive.
  std::vector<Dialog> shown() {
    std::lock_guard lock(mutex);
    return dialogs;
  }
  std::mutex mutex;
  std::vector<Dialog> dialogs;
};

// Joins the real menu, update state and event bus to a loopback server, a recording window host
// and a restart that refuses. The tests drive it by command or by click and judge it by the views
// it emits, the dialogs, the menu item and the files in install_dir.
class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Freezes the clock, so that lastCheckedAt can be compared as a fixed string.
    infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::seconds(1797501600)); });
    auto& app = harness.app;
    app.menu.set_menu(*build_app_menu(app));
    // Routes clicks as the application does, so that a test can act through the menu item as well
    // as through commands.
    app.menu.set_event_handler([&app](std::string_view id) { handle_app_menu_event(app, id); });
    windows = std::make_shared<RecordingWindows>(executor);
    app.window_host = windows;
    state = std::make_shared<AppUpdateRuntimeState>();
    app.states.manage(state);
    // The configuration is fetched through this function and not fixed here, so a test can still
    // change config after SetUp, as the time-out case does.
    state->host.updater_config = [this] { return config; };
    // Stands in for the restart: it counts the call and returns a reason for failure, so the test
    // process is not replaced and the code after a refused restart can be observed.
    state->host.restart = [this] {
      ++restarts;
      return std::string("exec refused in tests");
    };
    // Views may be emitted from a task's thread, so they are stored under events_mutex, and
    // waiters are woken after each one.
    app.events.listen("app:update-state", [this](const IpcJson& payload) {
      std::lock_guard lock(events_mutex);
      events.push_back(payload);
      events_changed.notify_all();
    });
    install_dir = harness.home.path() / "install";
    // The old contents differ from those in the served package, so a test can tell from the files
    // whether an install took place.
    test::write_text(install_dir / "ostrel", "old program");
    test::write_text(install_dir / "resources" / "regions.json", "old regions");
    // The platform key must match the entry under "platforms" in manifest(), and the public key
    // must belong to the pair that signs the packages; a difference in either would make the good
    // cases fail.
    config = shell::UpdaterConfig{.endpoint = server.base_url() + kManifestPath,
                                  .public_key = key.public_key_setting(),
                                  .current_version = std::string(current_app_version()),
                                  .platform_key = "linux-x86_64",
                                  .timeout = 5s,
                                  .install_dir = install_dir,
                                  .program_name = "ostrel"};
    // The item is labelled at start-up, before any event.
    sync_update_menu_item(app, snapshot(app));
  }

  void TearDown() override {
    // Order matters: stalled replies are let go first, so that a check still waiting on one can
    // end. Then the tasks are awaited, since they use the fixture's members, and the clock is
    // restored when they are done.
    server.release_stalls();
    state->tasks.wait_finished(infra::deadline_after(10s));
    infra::set_clock_for_tests({});
  }

  // Publishes a signed package and its manifest and returns the package bytes, which tests cut up,
  // sign again or compare by size. The default version is far above the running one, so it counts
  // as newer.
  std::string serve_release(std::string version = "9999.0.0") {
    // Incompressible, so the body arrives in many chunks.
    package = test::make_zip({{"ostrel", "new program", 0755},
                              {"resources/regions.json", "new regions"},
                              {"resources/blob.bin", blob}});
    server.reply_json("GET", kManifestPath, manifest(version, key.sign(package)));
    serve_package_with_length(package);
    return package;
  }

  // The spaces around notes_en are deliberate: the view is expected to show "Faster start (en)"
  // without them. The signature is a parameter so that tests can supply one that does not fit the
  // package.
  std::string manifest(const std::string& version, const std::string& signature) const {
    return infra::Json{{"version", version},
                       {"notes", "Faster start"},
                       {"notes_en", "  Faster start (en)  "},
                       {"pub_date", "2026-12-01"},
                       {"platforms",
                        {{"linux-x86_64", {{"url", server.base_url() + "/pkg.zip"}, {"signature", signature}}}}}}
        .dump();
  }

  // Content-Length given, the body written in three pieces.
  void serve_package_with_length(const std::string& body) {
    // The body is captured by value, as the server's thread reads it after this function has
    // returned.
    server.handle("GET", "/pkg.zip", [body](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(body.size(), "application/octet-stream",
                                    [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // A third of the body rounded up by one, or what is left if
                                      // that is less. A body of 100 bytes goes out as 34, 34 and
                                      // 32, so the last piece never reads past the end.
                                      std::size_t piece = std::min<std::size_t>(body.size() / 3 + 1, body.size() - offset);
                                      sink.write(body.data() + offset, piece);
                                      return true;
                                    });
    });
  }

  IpcJson call(const std::string& command) { return harness.value(command); }

  // Waits for an event of `phase` and answers every event so far.
  std::vector<IpcJson> wait_for_phase(const std::string& phase, std::size_t at_least = 1) {
    // Events pile up over the whole test, so an earlier one of the same phase already satisfies
    // the default. A test that expects a phase for the second time must pass a higher at_least.
    std::unique_lock lock(events_mutex);
    bool seen = events_changed.wait_for(lock, 15s, [&] {
      std::size_t count = 0;
      for (const auto& e : events) count += e["phase"] == phase;
      return count >= at_least;
    });
    // The message is built just when the check fails. It reads events directly because the lock is
    // still held; going through events_so_far() would lock the same mutex twice.
    EXPECT_TRUE(seen) << "no event in phase " << phase << "; events: " << [&] {
      std::string all;
      for (const auto& e : events) all += infra::json_dump(e) + "\n";
      return all;
    }();
    // The copy is made before the lock is released, so the caller's list no longer changes.
    return events;
  }

  std::size_t count_in_phase(const std::string& phase) {
    std::size_t count = 0;
    for (const auto& e : events_so_far()) count += e["phase"] == phase;
    return count;
  }

  // Polls up to 500 times at 10 ms, about five seconds. It reports nothing when time runs out; the
  // comparison of dialogs that follows shows what is missing.
  void wait_for_dialogs(std::size_t count) {
    for (int i = 0; i < 500 && windows->shown().size() < count; ++i) std::this_thread::sleep_for(10ms);
  }

  std::vector<IpcJson> events_so_far() {
    std::lock_guard lock(events_mutex);
    return events;
  }

  // Needs the item to be in the menu, since the lookup result is dereferenced without a check.
  // SetUp installs the menu that holds it.
  std::pair<std::string, bool> menu_item() const {
    auto item = harness.app.menu.find_item(check_for_updates_item_id);
    return {item->text, item->enabled};
  }

  test::CommandHarness harness{false};
  test::LoopbackServer server;
  // A new pair for each test; config takes its public half, and packages are signed with the same
  // pair unless a test wants a mismatch.
  test::MinisignKeyPair key = test::make_minisign_key_pair();
  shell::MainExecutor executor;
  std::shared_ptr<RecordingWindows> windows;
  std::shared_ptr<AppUpdateRuntimeState> state;
  shell::UpdaterConfig config;
  fs::path install_dir;
  std::string package;
  const std::string blob = infra::random_bytes(200000);
  int restarts = 0;
  // Guards events, and goes with events_changed for the waits.
  std::mutex events_mutex;
  std::condition_variable events_changed;
  std::vector<IpcJson> events;
};

std::string dump(const IpcJson& value) { return infra::json_dump(value); }

TEST_F(UpdateFlow, FirstStateIsIdleWithFourKeysAndEmitsNothing) {
  // Whole strings are compared, which fixes the order of the keys and shows that optional ones
  // such as lastCheckedAt are left out and not sent as null.
  EXPECT_EQ(dump(call("get_update_state")),
            R"({"enabled":true,"phase":"idle","currentVersion":"2606.29.1","downloadedBytes":0})");
  EXPECT_TRUE(events_so_far().empty());
  // The menu is built with this item disabled; it is enabled here because SetUp synchronised it
  // with the idle state.
  EXPECT_EQ(menu_item(), (std::pair<std::string, bool>("Check for Updates\u2026", true)));
}

TEST_F(UpdateFlow, CheckDownloadsVerifiesAndInstallsTheRelease) {
  auto body = serve_release();
  auto size = std::to_string(body.size());
  // The command answers at once with the checking view, while the check itself goes on in a task.
  // lastCheckedAt is set when the check starts, not when it ends.
  EXPECT_EQ(dump(call("start_update_check")),
            R"({"enabled":true,"phase":"checking","currentVersion":"2606.29.1","downloadedBytes":0,"lastCheckedAt":")" +
                std::string(kCheckedAt) + R"("})");
  auto seen = wait_for_phase("ready");
  // The least possible sequence is checking, the start of the download, one chunk, the repeated
  // view and ready. The indexes from both ends below rely on it.
  ASSERT_GE(seen.size(), 5u);

  // The raw string needs the delimiter x because the text contains a closing parenthesis followed
  // by a quote, which would end a plain raw string after "(en".
  const std::string release =
      R"x("availableVersion":"9999.0.0","notes":"Faster start","notes_en":"Faster start (en)","publishedAt":"2026-12-01",)x";
  EXPECT_EQ(seen[0]["phase"], "checking");
  EXPECT_EQ(dump(seen[1]), R"({"enabled":true,"phase":"downloading","currentVersion":"2606.29.1",)" + release +
                               R"("downloadedBytes":0,"lastCheckedAt":")" + kCheckedAt + R"("})");
  // One event per chunk with growing counts, then the unchanged view when the body is complete.
  std::uint64_t previous = 0;
  // Covers the chunk events alone. With seven events it visits 2, 3 and 4 and leaves 5, the
  // repeated view, and 6, ready. Adding to i avoids subtracting from an unsigned size.
  for (std::size_t i = 2; i + 2 < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["phase"], "downloading");
    EXPECT_EQ(dump(seen[i]["downloadSizeBytes"]), size);
    EXPECT_GT(seen[i]["downloadedBytes"].get<std::uint64_t>(), previous);
    previous = seen[i]["downloadedBytes"].get<std::uint64_t>();
  }
  EXPECT_EQ(previous, body.size());
  EXPECT_EQ(seen[seen.size() - 2], seen[seen.size() - 3]);
  EXPECT_EQ(dump(seen.back()), R"({"enabled":true,"phase":"ready","currentVersion":"2606.29.1",)" + release +
                                   R"("downloadSizeBytes":)" + size + R"(,"downloadedBytes":)" + size +
                                   R"(,"lastCheckedAt":")" + kCheckedAt + R"("})");
  EXPECT_EQ(menu_item(), (std::pair<std::string, bool>("Install Update and Restart\u2026", true)));
  EXPECT_TRUE(windows->shown().empty()) << "a check from the interface is silent";

  // The harness is used directly here, since the answer is an error and the fixture's call() is
  // for commands that give a value.
  auto applied = harness.call("apply_ready_update");
  EXPECT_EQ(restarts, 1);
  ASSERT_FALSE(applied);  // the test's restart refuses to exec
  EXPECT_EQ(applied.error(), "Update installed, but the application could not restart: exec refused in tests");
  // The new files are in place although the command answered an error: the install is complete
  // before the restart is tried, and a refused restart does not undo it.
  EXPECT_EQ(test::read_text(install_dir / "ostrel"), "new program");
  EXPECT_EQ(test::read_text(install_dir / "resources" / "regions.json"), "new regions");
}

TEST_F(UpdateFlow, ChunksWithoutALengthLeaveTheSizeAbsentUntilReady) {
  auto body = serve_release();
  // Replaces the route set by serve_release with the same bytes in two pieces and without a
  // Content-Length.
  server.reply_chunks("GET", "/pkg.zip", {body.substr(0, 10), body.substr(10)}, 0ms);
  call("start_update_check");
  auto seen = wait_for_phase("ready");
  for (const auto& e : seen) {
    if (e["phase"] == "downloading") {
      EXPECT_FALSE(e.contains("downloadSizeBytes")) << dump(e);
    }
  }
  // Once the body is complete its size is known from the bytes received, so the ready view can
  // state it.
  EXPECT_EQ(seen.back()["downloadSizeBytes"], body.size());
}

TEST_F(UpdateFlow, FailuresBecomeClassifiedErrors) {
  harness.home.set_env("OSTREL_TEST_TIME_SCALE", "0.01");
  auto body = serve_release();
  // Each case changes the server and names the expected error and menu label. Routes and config
  // carry over to the next case, so a case sets again what an earlier one spoiled, and the one
  // that shortens the time-out stands last.
  struct Case {
    const char* what;
    std::function<void()> serve;
    const char* error;
    const char* menu_label;
  };
  const std::string retry_label = "Retry Update Download\u2026";
  for (const auto& c : std::vector<Case>{
           {"manifest missing", [&] { server.reply_status("GET", kManifestPath, 404); },
            "Update check failed because the release manifest was not found.", "Check for Updates\u2026"},
           {"manifest not JSON", [&] { server.reply_json("GET", kManifestPath, "{oops"); },
            "Update metadata is invalid. Please publish a fresh release and try again.", "Check for Updates\u2026"},
           {"package missing",
            [&] {
              // The manifest has to be valid again, as the case before left unreadable text on its
              // route.
              server.reply_json("GET", kManifestPath, manifest("9999.0.0", key.sign(body)));
              server.reply_status("GET", "/pkg.zip", 404);
            },
            "Update download failed because the release asset was not found.", "Retry Update Download\u2026"},
           {"bad signature",
            [&] {
              // The signature comes from the right key but covers one byte more than the body that
              // is served, so the key fits and the content does not.
              server.reply_json("GET", kManifestPath, manifest("9999.0.0", key.sign(body + "x")));
              serve_package_with_length(body);
            },
            "Downloaded update failed signature verification.", "Retry Update Download\u2026"},
           {"another key",
            [&] { server.reply_json("GET", kManifestPath, manifest("9999.0.0", test::make_minisign_key_pair().sign(body))); },
            "Downloaded update failed signature verification.", "Retry Update Download\u2026"},
           {"body stalled past the time-out",
            [&] {
              // The two letters are no real package, which does not matter: the 700 ms pause
              // exceeds the 300 ms time-out, so the download ends before there is anything to
              // verify.
              server.reply_json("GET", kManifestPath, manifest("9999.0.0", key.sign(body)));
              server.reply_chunks("GET", "/pkg.zip", {"a", "b"}, 700ms);
              config.timeout = infra::slow_constant(30s);  // 300 ms at this scale
            },
            "Update download failed. update download timed out", "Retry Update Download\u2026"},
       }) {
    c.serve();
    // Counted before the check starts, so the wait below asks for one error more than the earlier
    // cases produced and cannot be met by an old one.
    std::size_t errors_before = count_in_phase("error");
    call("start_update_check");
    auto seen = wait_for_phase("error", errors_before + 1);
    EXPECT_EQ(seen.back()["error"], c.error) << c.what;
    EXPECT_EQ(menu_item().first, c.menu_label) << c.what;
    // A failure after the manifest was read keeps the release, and this is what turns the menu
    // label to a retry. A failed check has no release to keep.
    EXPECT_EQ(seen.back().contains("availableVersion"), std::string(c.menu_label) == retry_label) << c.what;
  }
  EXPECT_TRUE(windows->shown().empty());
  EXPECT_EQ(test::read_text(install_dir / "ostrel"), "old program");
}

TEST_F(UpdateFlow, RetryDownloadsTheSameReleaseAndCancelForgetsIt) {
  auto body = serve_release();
  server.reply_status("GET", "/pkg.zip", 404);
  call("start_update_check");
  wait_for_phase("error");
  // Two requests have been made, the manifest and the package. Taking off the package leaves one,
  // the number that must still hold after the retry.
  std::size_t manifest_requests = server.requests().size() - 1;

  serve_package_with_length(body);
  // The answer shows the download already under way, with the release kept and the old error gone.
  auto retried = call("retry_update_download");
  EXPECT_EQ(retried["phase"], "downloading");
  EXPECT_EQ(retried["availableVersion"], "9999.0.0");
  EXPECT_FALSE(retried.contains("error"));
  wait_for_phase("ready");
  std::size_t manifests_after = 0;
  for (const auto& r : server.requests()) manifests_after += r.path == kManifestPath;
  EXPECT_EQ(manifests_after, manifest_requests) << "a retry downloads without a new check";

  // Cancel outside phase error changes nothing but still reports the view.
  std::size_t before = events_so_far().size();
  // The refused cancel leaves the ready phase alone, yet one more event goes out, so a listener
  // still receives the current view.
  auto unchanged = call("cancel_failed_update");
  EXPECT_EQ(unchanged["phase"], "ready");
  EXPECT_EQ(events_so_far().size(), before + 1);

}

TEST_F(UpdateFlow, AFailedInstallKeepsTheOldProgramAndCancelForgetsTheRelease) {
  package = test::make_zip({{"resources/regions.json", "no program inside"}});
  // The signature fits this package, so it passes verification and reaches ready; the missing
  // program is noticed at the install.
  server.reply_json("GET", kManifestPath, manifest("9999.0.0", key.sign(package)));
  serve_package_with_length(package);
  call("start_update_check");
  wait_for_phase("ready");
  std::size_t before = events_so_far().size();
  auto failed = harness.call("apply_ready_update");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Update install failed. update package does not contain the program ostrel");
  auto seen = events_so_far();
  // A failed install emits exactly one view, the error, which still names the release so that it
  // can be downloaded again.
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back()["phase"], "error");
  EXPECT_EQ(seen.back()["availableVersion"], "9999.0.0");
  EXPECT_EQ(menu_item().first, "Retry Update Download\u2026");
  EXPECT_EQ(test::read_text(install_dir / "ostrel"), "old program");
  // The package does hold a new regions.json, yet the old one remains: an install that fails must
  // not leave a mixture of old and new files.
  EXPECT_EQ(test::read_text(install_dir / "resources" / "regions.json"), "old regions");
  EXPECT_EQ(restarts, 0);

  // Cancelling drops the release and the error but keeps lastCheckedAt, since the check did take
  // place.
  EXPECT_EQ(dump(call("cancel_failed_update")),
            R"({"enabled":true,"phase":"idle","currentVersion":"2606.29.1","downloadedBytes":0,"lastCheckedAt":")" +
                std::string(kCheckedAt) + R"("})");
  before = events_so_far().size();
  auto refused = harness.call("apply_ready_update");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No downloaded update is ready to install.");
  EXPECT_EQ(events_so_far().size(), before) << "a refused install emits nothing";
}

TEST_F(UpdateFlow, RetryAfterAFailedCheckChecksAgainAndIsRefusedWhileBusy) {
  server.reply_status("GET", kManifestPath, 500);
  call("start_update_check");
  EXPECT_EQ(wait_for_phase("error").back()["error"], "Update check failed. update check request failed with HTTP status 500");

  // The stalled manifest holds the state in checking, so the busy calls below do not depend on
  // timing.
  server.reply_stall("GET", kManifestPath, "application/json");
  EXPECT_EQ(call("retry_update_download")["phase"], "checking");
  // Waits until the retried check has reached the server, so the final count of two is not taken
  // too early.
  ASSERT_TRUE(server.wait_for_requests(2));
  std::size_t before = events_so_far().size();
  auto busy = call("retry_update_download");
  EXPECT_EQ(busy["phase"], "checking");
  EXPECT_EQ(call("start_update_check")["phase"], "checking");
  EXPECT_EQ(events_so_far().size(), before + 1) << "busy retry emits the view, a busy start emits nothing";
  // One request from the failed check and one from the stalled retry; the two busy calls added
  // none.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateFlow, TwoStartsAtTheSameMomentRunOneCheck) {
  // With the reply stalled, the first check cannot end and let a later thread begin a second one
  // in turn.
  server.reply_stall("GET", kManifestPath, "application/json");
  std::vector<std::thread> starters;
  for (int i = 0; i < 8; ++i) starters.emplace_back([this] { start_update_check_internal(harness.app, false); });
  for (auto& t : starters) t.join();
  ASSERT_TRUE(server.wait_for_requests(1));
  // Leaves time for a surplus request to arrive; without the pause the count could be read before
  // it did.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(events_so_far().size(), 1u);
}

TEST_F(UpdateFlow, MenuItemActsByPhaseAndAnnouncesOutcomes) {
  using Kind = shell::MessageDialogKind;
  // Goes through the shell's delivery, which drops clicks on a disabled item. A call to
  // handle_app_menu_event skips that step.
  auto click = [this] { harness.app.menu.deliver_event(check_for_updates_item_id); };

  // The manifest offers the running version, so there is nothing to download and the placeholder
  // signature is not examined.
  server.reply_json("GET", kManifestPath, manifest(std::string(current_app_version()), "sig"));
  click();
  wait_for_phase("idle");
  // Dialogs are awaited apart from the phase, since an event and its dialog need not arrive
  // together. The count covers all dialogs since the start of the test.
  wait_for_dialogs(1);
  server.reply_status("GET", kManifestPath, 404);
  click();
  wait_for_phase("error");
  wait_for_dialogs(2);

  // A slow manifest that turns out unreadable.
  server.reply_chunks("GET", kManifestPath, {"{", "oops"}, 300ms, "application/json");
  // The reply comes in two pieces 300 ms apart, which keeps the state in checking long enough for
  // the steps below.
  click();
  // The item is disabled while checking: the shell delivers no click, the handler still answers one.
  EXPECT_FALSE(menu_item().second);
  handle_app_menu_event(harness.app, check_for_updates_item_id);
  wait_for_phase("error", 2);
  // Two dialogs more than before: the notice that a check is already running and then the error
  // from the unreadable manifest.
  wait_for_dialogs(4);

  serve_release();
  click();
  wait_for_phase("ready");
  wait_for_dialogs(5);
  EXPECT_EQ(windows->shown(),
            (std::vector<Dialog>{
                {"Up to Date", "Ostrel Desktop is up to date.", Kind::info},
                {"Update Error", "Update check failed because the release manifest was not found.", Kind::error},
                {"Checking for Updates", "Ostrel Desktop is already checking for updates.", Kind::info},
                {"Update Error", "Update metadata is invalid. Please publish a fresh release and try again.", Kind::error},
                {"Update Found", "Version 9999.0.0 is available and is now downloading in the background.", Kind::info},
            }));
  // The same item now installs. The handler has finished the install and tried the restart when it
  // returns, so the results are checked without waiting.
  click();  // ready: install and restart
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(test::read_text(install_dir / "ostrel"), "new program");
}

TEST(ClassifyUpdaterError, FirstMatchingRuleWins) {
  // The rows show the order of the rules. "404 and a bad signature" gives the not-found message,
  // so that rule is tried before the signature. Just the download operation gets the asset
  // wording; "install" with "Release Not Found" falls to the manifest one.
  struct Case {
    const char* operation;
    const char* raw;
    const char* message;
  };
  for (const auto& c : std::vector<Case>{
           {"check", "HTTP 404", "Update check failed because the release manifest was not found."},
           {"download", "status 404", "Update download failed because the release asset was not found."},
           {"install", "Release Not Found", "Update check failed because the release manifest was not found."},
           {"download", "404 and a bad signature", "Update download failed because the release asset was not found."},
           {"check", "INVALID UPDATER FORMAT", "Update metadata is invalid. Please publish a fresh release and try again."},
           {"download", "bad JSON body", "Update metadata is invalid. Please publish a fresh release and try again."},
           {"download", "Minisign says no", "Downloaded update failed signature verification."},
           {"check", "base64 garbage", "Downloaded update failed signature verification."},
           {"install", "  Disk Full \n", "Update install failed. Disk Full"},
           {"download", "reset by peer", "Update download failed. reset by peer"},
           {"check", "   ", "Update check failed. "},
       }) {
    // Matching ignores case, but text that fits no rule keeps its own: "  Disk Full \n" is trimmed
    // to "Disk Full" and put after the operation's prefix. Blank input is trimmed to nothing,
    // which leaves the prefix with its final space.
    EXPECT_EQ(classify_updater_error(c.operation, c.raw), c.message) << c.operation << " / " << c.raw;
  }
}

}  // namespace
}  // namespace ostrel::main
