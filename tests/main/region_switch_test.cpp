/*
 * Drives `set_auth_env_impl` through its successful, refused and half-finished switches and checks
 * what each leaves behind: the current region, the saved preference, the hub cache, the built-in
 * server hooks, the cached title service and the log. The fixture starts from region us with an
 * invalidator that counts its calls, and tests install hooks that note when they run. Together the
 * cases pin an order: the region changes and the hub cache is invalidated even if the preference
 * save then fails, while rewriting server addresses and clearing the title service need that save
 * to succeed. Re-probing the servers happens on another thread, so its results are waited for.
 */
#include "main/region_switch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "infra/config/remote_config_test_support.hpp"
#include "infra/config/service_regions.hpp"
#include "runtime/upward_slots.hpp"
#include "runtime/user_preferences.hpp"

using namespace ostrel::infra;
using ostrel::main::set_auth_env_impl;
using ostrel::runtime::BuiltinMcpRegionHooks;
using ostrel::runtime::set_builtin_mcp_region_hooks;
using ostrel::runtime::set_hub_cache_invalidator;

namespace {

class RegionSwitch : public ostrel::test::RemoteConfigTest {
 protected:
  void SetUp() override {
    RemoteConfigTest::SetUp();
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    set_current_env(AuthEnv::us);
    // The invalidator captures this fixture, so it must be taken out again before the fixture is
    // destroyed.
    set_hub_cache_invalidator([this] { ++hub_invalidations; });
  }

  // Region, invalidator and hooks are set through free functions and outlive a test, so each is
  // put back here for the next one.
  void TearDown() override {
    set_hub_cache_invalidator({});
    set_builtin_mcp_region_hooks({});
    set_current_env(AuthEnv::us);
    RemoteConfigTest::TearDown();
  }

  // No saved region and a failed load both give nullopt, but the failed load also records a test
  // failure with its error.
  std::optional<std::string> saved_auth_env() {
    auto prefs = ostrel::runtime::load_user_preferences();
    EXPECT_TRUE(prefs) << prefs.error();
    return prefs ? prefs->auth_env : std::nullopt;
  }
  void cache_title_service() {
    std::lock_guard lock(manager.session_title_service->mutex);
    // A default-constructed value is enough, because the tests only ask whether something is
    // cached.
    manager.session_title_service->cached.emplace();
  }
  bool title_service_cached() {
    std::lock_guard lock(manager.session_title_service->mutex);
    return manager.session_title_service->cached.has_value();
  }

  ostrel::chat::ChatManager manager;
  int hub_invalidations = 0;
};

TEST_F(RegionSwitch, SwitchChangesRegionRecordsPreferenceAndMovesBuiltinServers) {
  std::vector<AuthEnv> rewritten_for;
  // Shared, since the re-probing thread of the last switch may outlive the test.
  auto bootstrapped = std::make_shared<std::atomic<bool>>(false);
  set_builtin_mcp_region_hooks({
      .rewrite_urls = [&]() -> std::optional<std::expected<void, std::string>> {
        // Notes the region in force during the call. Finding cn rather than us in the list later
        // proves that the region changes before the addresses are rewritten.
        rewritten_for.push_back(get_current_env());
        return std::expected<void, std::string>{};
      },
      .bootstrap = [bootstrapped]() -> std::expected<void, std::string> {
        *bootstrapped = true;
        return {};
      },
  });
  cache_title_service();

  ASSERT_TRUE(set_auth_env_impl(manager, "cn"));
  EXPECT_EQ(get_current_auth_env_impl(), "cn");
  EXPECT_EQ(saved_auth_env(), "cn");
  EXPECT_EQ(hub_invalidations, 1);
  EXPECT_EQ(rewritten_for, std::vector<AuthEnv>{AuthEnv::cn});
  EXPECT_FALSE(title_service_cached());
  // Polls up to 500 times with 10 ms between, about 5 seconds, and leaves as soon as the other
  // thread has set the flag.
  for (int i = 0; i < 500 && !*bootstrapped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(*bootstrapped);
  EXPECT_EQ(log_lines("[config]"), std::vector<std::string>{"[config] Auth env switched to: cn"});

  // Switching to the current region runs every step again.
  cache_title_service();
  ASSERT_TRUE(set_auth_env_impl(manager, "cn"));
  EXPECT_EQ(hub_invalidations, 2);
  EXPECT_EQ(rewritten_for.size(), 2u);
  EXPECT_FALSE(title_service_cached());
}

TEST_F(RegionSwitch, UnknownNameChangesNothing) {
  cache_title_service();
  // "CN" shows that case matters and " cn" that spaces are not trimmed.
  for (std::string name : {"CN", " cn", "prod", ""}) {
    auto switched = set_auth_env_impl(manager, name);
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error(), "Invalid auth env: " + name);
  }
  EXPECT_EQ(get_current_env(), AuthEnv::us);
  EXPECT_EQ(saved_auth_env(), std::nullopt);
  EXPECT_EQ(hub_invalidations, 0);
  EXPECT_TRUE(title_service_cached());
}

TEST_F(RegionSwitch, PreferenceSaveFailureIsReportedAfterTheRegionChanged) {
  // The preferences folder cannot be made: a file has its name.
  std::ofstream(home.path() / ".ostrel") << "not a folder";
  // An update that changes nothing still fails to save here. Its error is kept so the switch can
  // be compared with it, without writing the system's wording into the test.
  auto unsaved = ostrel::runtime::update_user_preferences(
      [](ostrel::runtime::UserPreferences&) -> std::expected<void, std::string> { return {}; });
  ASSERT_FALSE(unsaved);

  bool servers_touched = false;
  set_builtin_mcp_region_hooks({.rewrite_urls = [&]() -> std::optional<std::expected<void, std::string>> {
                                  servers_touched = true;
                                  return std::expected<void, std::string>{};
                                },
                                .bootstrap = {}});
  cache_title_service();
  auto switched = set_auth_env_impl(manager, "eu");
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error(), unsaved.error());
  // The failed save does not roll the region back: eu stays in force although the call returned an
  // error.
  EXPECT_EQ(get_current_auth_env_impl(), "eu");
  EXPECT_EQ(hub_invalidations, 1);
  EXPECT_FALSE(servers_touched);
  EXPECT_TRUE(title_service_cached());
  EXPECT_TRUE(log_lines("[config]").empty());
}

TEST_F(RegionSwitch, BuiltinServerFailuresAreLoggedAndTheSwitchSucceeds) {
  // Atomic because the hook sets it on the re-probing thread while the test thread reads it.
  std::atomic<bool> bootstrap_ran{false};
  set_builtin_mcp_region_hooks({
      .rewrite_urls = []() -> std::optional<std::expected<void, std::string>> {
        return std::expected<void, std::string>(std::unexpected("MCP_STATE_WRITE_FAILED"));
      },
      .bootstrap = [&]() -> std::expected<void, std::string> {
        bootstrap_ran = true;
        return std::unexpected("MCP probe failed");
      },
  });
  ASSERT_TRUE(set_auth_env_impl(manager, "stage"));
  EXPECT_EQ(get_current_env(), AuthEnv::stage);

  auto events = [&] {
    std::vector<std::string> out;
    for (const auto& text : texts(app_log())) {
      if (text.find("config.env_switch") != std::string::npos) out.push_back(text);
    }
    return out;
  };
  // The second event is logged from the other thread after the hook has returned, so both must be
  // waited for.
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
  ASSERT_TRUE(set_auth_env_impl(manager, "us"));
  // Something that must not happen cannot be polled for, so this pause gives a wrongly started
  // thread time to set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bootstrap_ran);
}

}  // namespace
