/*
 * Checks what a change of region does and in which order: the region itself, the saved preference,
 * the hub cache, then the builtin servers. The fixture installs callbacks that record those steps
 * in place of the real ones, and each test adds server hooks of its own. Region and callbacks are
 * process-wide, so they are set before and cleared after each test. An unknown name stops
 * everything, a preference failure stops the later server steps, and server failures are only
 * logged.
 */
#include "infra/config/region_switch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "infra/config/service_regions.hpp"
#include "remote_config_test_support.hpp"

using namespace ostrel::infra;

namespace {

class RegionSwitch : public ostrel::test::RemoteConfigTest {
 protected:
  void SetUp() override {
    RemoteConfigTest::SetUp();
    set_current_env(AuthEnv::us);
    // The name is recorded before the prepared error is returned, so a test can see the attempt
    // even when saving fails.
    set_auth_env_preference_saver([this](std::string_view env) -> std::expected<void, std::string> {
      saved_preferences.emplace_back(env);
      if (preference_error) return std::unexpected(*preference_error);
      return {};
    });
    set_hub_cache_invalidator([this] { ++hub_invalidations; });
  }

  // The callbacks hold a pointer to this fixture or references to locals of a test. They are
  // removed here, before the fixture is destroyed, so that no later switch calls into dead
  // objects.
  void TearDown() override {
    set_auth_env_preference_saver({});
    set_hub_cache_invalidator({});
    set_builtin_mcp_region_hooks({});
    set_current_env(AuthEnv::us);
    RemoteConfigTest::TearDown();
  }

  std::vector<std::string> saved_preferences;
  // Empty means that saving succeeds; a text makes each save fail with exactly that text.
  std::optional<std::string> preference_error;
  int hub_invalidations = 0;
};

TEST_F(RegionSwitch, SwitchChangesRegionRecordsPreferenceAndMovesBuiltinServers) {
  std::vector<AuthEnv> rewritten_for;
  // Atomic because the bootstrap hook may run on another thread while the test polls the flag.
  std::atomic<bool> bootstrapped{false};
  set_builtin_mcp_region_hooks({
      .rewrite_urls = [&]() -> std::optional<std::expected<void, std::string>> {
        // Reading the region inside the hook shows the order: the value is already cn, so the
        // switch took place before the addresses were rewritten.
        rewritten_for.push_back(get_current_env());
        return std::expected<void, std::string>{};
      },
      .bootstrap = [&]() -> std::expected<void, std::string> {
        bootstrapped = true;
        return {};
      },
  });

  ASSERT_TRUE(set_auth_env_impl("cn"));
  EXPECT_EQ(get_current_auth_env_impl(), "cn");
  EXPECT_EQ(saved_preferences, std::vector<std::string>{"cn"});
  EXPECT_EQ(hub_invalidations, 1);
  EXPECT_EQ(rewritten_for, std::vector<AuthEnv>{AuthEnv::cn});
  // The switch may return before the bootstrap has run, so the flag is polled for up to 500 x 10
  // ms = 5 s, ending as soon as it is set.
  for (int i = 0; i < 500 && !bootstrapped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(bootstrapped);
  EXPECT_EQ(log_lines("[config]"), std::vector<std::string>{"[config] Auth env switched to: cn"});

  // Switching to the current region runs every step again.
  ASSERT_TRUE(set_auth_env_impl("cn"));
  EXPECT_EQ(saved_preferences.size(), 2u);
  EXPECT_EQ(hub_invalidations, 2);
}

TEST_F(RegionSwitch, UnknownNameChangesNothing) {
  // Names are matched exactly, with no trimming and no change of case, and an empty name is
  // refused too. The error repeats the name as it was given.
  for (std::string name : {"CN", " cn", "prod", ""}) {
    auto switched = set_auth_env_impl(name);
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error(), "Invalid auth env: " + name);
  }
  EXPECT_EQ(get_current_env(), AuthEnv::us);
  EXPECT_TRUE(saved_preferences.empty());
  EXPECT_EQ(hub_invalidations, 0);
}

TEST_F(RegionSwitch, PreferenceSaveFailureIsReportedAfterTheRegionChanged) {
  preference_error = "Failed to write preferences: Permission denied";
  bool servers_touched = false;
  set_builtin_mcp_region_hooks({.rewrite_urls = [&]() -> std::optional<std::expected<void, std::string>> {
                                  servers_touched = true;
                                  return std::expected<void, std::string>{};
                                },
                                .bootstrap = {}});
  auto switched = set_auth_env_impl("eu");
  // The error does not undo the switch: the region is already eu and the hub cache was
  // invalidated. The server hooks and the log line come after the failing step and are skipped.
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error(), "Failed to write preferences: Permission denied");
  EXPECT_EQ(get_current_auth_env_impl(), "eu");
  EXPECT_EQ(hub_invalidations, 1);
  EXPECT_FALSE(servers_touched);
  EXPECT_TRUE(log_lines("[config]").empty());

  // With no saver installed the switch fails with a message of its own instead of passing without
  // saving.
  set_auth_env_preference_saver({});
  EXPECT_EQ(set_auth_env_impl("us").error(), "User preferences are not available");
}

TEST_F(RegionSwitch, BuiltinServerFailuresAreLoggedAndTheSwitchSucceeds) {
  std::atomic<bool> bootstrap_ran{false};
  set_builtin_mcp_region_hooks({
      .rewrite_urls = []() -> std::optional<std::expected<void, std::string>> {
        // The outer optional says whether there is a server list at all, the inner expected
        // whether rewriting it worked. A failed rewrite does not keep the bootstrap from running,
        // which is why two events are expected below.
        return std::expected<void, std::string>(std::unexpected("MCP_STATE_WRITE_FAILED"));
      },
      .bootstrap = [&]() -> std::expected<void, std::string> {
        bootstrap_ran = true;
        return std::unexpected("MCP probe failed");
      },
  });
  ASSERT_TRUE(set_auth_env_impl("stage"));
  EXPECT_EQ(get_current_env(), AuthEnv::stage);

  // Reads the log again on each call, so the loop below can notice an event written later by the
  // bootstrap.
  auto events = [&] {
    std::vector<std::string> out;
    for (const auto& text : texts(app_log())) {
      if (text.find("config.env_switch") != std::string::npos) out.push_back(text);
    }
    return out;
  };
  for (int i = 0; i < 500 && events().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto lines = events();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("status":"mcp_url_update_failed")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("error_code":"MCP_STATE_WRITE_FAILED")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(R"("status":"mcp_reprobing_failed")"), std::string::npos) << lines[1];

  // A server list that cannot be opened skips the servers silently.
  bootstrap_ran = false;
  set_builtin_mcp_region_hooks({
      .rewrite_urls = []() -> std::optional<std::expected<void, std::string>> { return std::nullopt; },
      .bootstrap = [&]() -> std::expected<void, std::string> {
        bootstrap_ran = true;
        return {};
      },
  });
  ASSERT_TRUE(set_auth_env_impl("us"));
  // The absence of a call cannot be polled for, so the test gives a bootstrap started in the
  // background 50 ms to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bootstrap_ran);
}

}  // namespace
