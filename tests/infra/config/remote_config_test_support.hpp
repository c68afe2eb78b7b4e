#pragma once
// Fixture of the remote configuration, rate-limit and region-switch tests: a
// temporary home, the debug log profile (so INFO lines are written), fresh
// process-wide stores and an injectable clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "infra/config/remote_config.hpp"
#include "infra/config/request_profile.hpp"
#include "infra/config/request_usage.hpp"
#include "infra/log/log_test_support.hpp"

namespace ostrel::test {

class RemoteConfigTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    set_log_env("OSTREL_LOG_PROFILE", "debug");
    infra::reset_remote_config_for_tests();
  }

  void TearDown() override {
    infra::wait_for_request_profile_writes();
    infra::wait_for_usage_writes();
    infra::reset_remote_config_for_tests();
    LogTest::TearDown();
  }

  std::filesystem::path state_dir() const { return root() / ".state"; }
  std::filesystem::path profile_file() const { return state_dir() / ".request-profile"; }
  std::filesystem::path usage_file() const { return state_dir() / ".usage"; }

  void write_state_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A push as the interface sends it, read the way the IPC layer reads it.
  void push(const std::string& config_json) {
    auto profile = infra::request_profile_from_json(infra::Json::parse(config_json));
    ASSERT_TRUE(profile) << profile.error();
    auto synced = infra::sync_remote_config_impl(*profile);
    ASSERT_TRUE(synced) << synced.error();
  }

  // The free-text lines of app.log that start with `prefix`.
  std::vector<std::string> log_lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& text : texts(app_log())) {
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    }
    return out;
  }
};

}  // namespace ostrel::test
