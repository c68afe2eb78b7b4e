// The desktop window end to end: the real executable on a private X server
// opens its main window on the bridge address, and the page in it connects
// with the window's token. Skipped where the build has no window or Xvfb is
// not installed.
#include <gtest/gtest.h>

#include <thread>

#include "startup_test_support.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using ostrel::test::HeadlessApp;
using ostrel::test::LogLine;

// Waits until a line of the log satisfies `wanted`.
template <class Wanted>
bool wait_for_log(const HeadlessApp& app, Wanted wanted, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& line : app_log(app)) {
      if (wanted(line)) return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

const LogLine* ready_event(const std::vector<LogLine>& lines, const std::string& reason) {
  for (const auto& line : lines) {
    if (line.event_name() == "window.main_window_ready" && line.field("reason") == reason) return &line;
  }
  return nullptr;
}

#if OSTREL_TEST_WITH_WEBVIEW
TEST(WindowE2E, MainWindowShowsTheInterfaceConnectedWithItsToken) {
  auto xvfb = ostrel::test::XvfbServer::start();
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  HeadlessApp::Options options;
  options.window = true;
  options.extra_env = {{"DISPLAY", xvfb->display()}, {"OSTREL_LOG_PROFILE", "debug"}};
  HeadlessApp app(options);
  EXPECT_EQ(app.stderr_text().find("starting headless"), std::string::npos) << app.stderr_text();

  // The page in the window read the token from its address and presented it.
  ASSERT_TRUE(wait_for_log(app, [](const LogLine& line) { return line.text == "[bridge] window main connected"; },
                           60s))
      << app.stderr_text();

  auto lines = app_log(app);
  const auto* deferred = ready_event(lines, "setup_deferred");
  const auto* run_ready = ready_event(lines, "run_ready");
  ASSERT_TRUE(deferred && run_ready);
  EXPECT_EQ(deferred->field("status"), "ok");
  EXPECT_EQ(deferred->fields()["was_visible"], false) << "the window is created hidden";
  EXPECT_EQ(deferred->fields()["native_window_promoted"], true);
  EXPECT_EQ(run_ready->fields()["was_visible"], true);

  ostrel::test::BridgeClient client(app.port());
  client.send_token(app.token());
  auto raised = client.call("force_unminimize_window");
  ASSERT_TRUE(raised.ok) << raised.error;
  EXPECT_TRUE(raised.value.is_null());
  auto after = app_log(app);
  const auto* shortcut = ready_event(after, "global_shortcut");
  ASSERT_TRUE(shortcut);
  EXPECT_EQ(shortcut->field("status"), "ok") << shortcut->text;
  EXPECT_EQ(shortcut->fields()["was_visible"], true);
  EXPECT_EQ(shortcut->fields()["app_activated"], true);

  // The window layer came in as the module beside the executable.
  auto maps = ostrel::test::read_text("/proc/" + std::to_string(app.pid()) + "/maps");
  EXPECT_NE(maps.find((ostrel::test::ostrel_executable().parent_path() / "ostrel_window.so").string()),
            std::string::npos);

  EXPECT_EQ(app.terminate(), 0) << app.stderr_text();
}
#endif

// A copy of the executable with no module beside it says so and runs
// headless, whether or not a display answers.
TEST(WindowE2E, WithoutTheModuleStartsHeadless) {
  auto folder = ostrel::test::make_temp_dir("ostrel-no-module-");
  std::filesystem::copy_file(ostrel::test::ostrel_executable(), folder / "ostrel");
  auto xvfb = ostrel::test::XvfbServer::start();
  HeadlessApp::Options options;
  options.window = true;
  options.program = folder / "ostrel";
  if (xvfb) options.extra_env = {{"DISPLAY", xvfb->display()}};
  {
    HeadlessApp app(options);
    auto said = app.stderr_text();
    EXPECT_NE(said.find("starting headless"), std::string::npos) << said;
    ostrel::test::BridgeClient client(app.port());
    client.send_token(app.token());
    EXPECT_TRUE(client.call("get_log_profile").ok);
    auto maps = ostrel::test::read_text("/proc/" + std::to_string(app.pid()) + "/maps");
    EXPECT_EQ(maps.find("libgtk-3"), std::string::npos);
    EXPECT_EQ(app.terminate(), 0) << app.stderr_text();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
