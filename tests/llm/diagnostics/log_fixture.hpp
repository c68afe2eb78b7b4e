#pragma once
// A temporary home whose application log the test reads, under a chosen profile.
#include <string>

#include "infra/log/log.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {

struct LoggedHome {
  explicit LoggedHome(const std::string& profile = "debug") {
    home.set_env("OSTREL_LOG_PROFILE", profile);
    infra::reset_log_state_for_tests();
  }
  ~LoggedHome() { infra::reset_log_state_for_tests(); }
  std::string log() const {
    auto path = home.user_data_root() / "app.log";
    return std::filesystem::exists(path) ? read_text(path) : std::string();
  }

  TempHome home;
};

}  // namespace ostrel::test
