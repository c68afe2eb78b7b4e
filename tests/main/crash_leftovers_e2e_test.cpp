// The real executable killed with SIGKILL while it writes its files, then
// started again: the restart removes every temporary the killed writes left
// beside their targets (the preferences, the MCP state), whoever wrote them,
// and the files themselves are whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "infra/files/beside_target_temps.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<fs::path> temporaries_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (infra::is_beside_target_temp_name(entry.path().filename().string())) found.push_back(entry.path());
  return found;
}

TEST(CrashLeftoversOverARestart, AKillDuringWritesLeavesNoTemporaryAfterTheNextStart) {
  TempHome home;
  const fs::path config = home.path() / ".ostrel";
  const fs::path mcp_state = home.user_data_root() / "mcp" / ".state";
  {
    HeadlessApp app(HeadlessApp::Options{.home = home.path()});
    auto client = connect(app);
    // Writes of the preferences, over and over, until the kill.
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(client->call("set_ui_language", {{"language", i % 2 ? "en" : "ja"}}).ok);
    std::atomic<bool> writing = true;
    std::thread writer([&] {
      try {
        for (int i = 0; writing; ++i)
          if (!client->call("set_ui_language", {{"language", i % 2 ? "en" : "zh"}}, 2s).ok) return;
      } catch (const std::exception&) {
        // The bridge went with the killed program.
      }
    });
    std::this_thread::sleep_for(50ms);
    ::kill(app.pid(), SIGKILL);
    writing = false;
    writer.join();
    app.wait_for_exit();
  }
  // Whatever the kill left, and what a kill in the middle of a write leaves.
  write_text(config / ".config.json.tmp-0123456789ab", "{\"half\":");
  ASSERT_TRUE(fs::is_directory(mcp_state)) << "the start writes the MCP state";
  write_text(mcp_state / ".servers.json.tmp-0123456789ab", "{\"half\":");

  HeadlessApp restarted(HeadlessApp::Options{.home = home.path()});
  auto client = connect(restarted);
  ASSERT_TRUE(client->call("get_user_preferences").ok);
  EXPECT_TRUE(temporaries_in(config).empty()) << ::testing::PrintToString(temporaries_in(config));
  EXPECT_TRUE(temporaries_in(mcp_state).empty()) << ::testing::PrintToString(temporaries_in(mcp_state));
  const auto preferences = client->call("get_user_preferences");
  ASSERT_TRUE(preferences.ok) << preferences.error;
}

}  // namespace
}  // namespace ostrel::test
