#pragma once
// A temporary home whose application log the test reads, under a chosen profile.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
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

  // The fields of every structured event named `name`, in log order.
  std::vector<infra::Json> events(std::string_view name) const {
    std::vector<infra::Json> found;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find("[event] ");
      if (at == std::string::npos) continue;
      auto event = infra::json_parse(line.substr(at + 8));
      if (event && event->value("event", "") == name) found.push_back((*event)["fields"]);
    }
    return found;
  }

  TempHome home;
};

}  // namespace ostrel::test
