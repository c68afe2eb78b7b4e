#pragma once
// The launch agent against `fake_systemctl.sh`: OSTREL_SYSTEMCTL points at
// the script, which logs each call's arguments in the test home; the unit
// files land in the test home's ~/.config/systemd/user. No real systemd is
// touched.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat::test_support {

class LaunchAgentDouble {
 public:
  explicit LaunchAgentDouble(test::TempHome& home) : home_(home) {
    home_.set_env("OSTREL_SYSTEMCTL", (test::source_dir() / "tests/chat/scheduler/fake_systemctl.sh").string());
    home_.set_env("FAKE_SYSTEMCTL_LOG", log_path().string());
    home_.set_env("XDG_CONFIG_HOME", (home_.path() / ".config").string());
  }

  std::filesystem::path log_path() const { return home_.path() / "systemctl.log"; }
  std::filesystem::path unit_dir() const { return home_.path() / ".config" / "systemd" / "user"; }
  std::filesystem::path timer_file() const { return unit_dir() / "com.ostrel.desktop.scheduler.timer"; }
  std::filesystem::path service_file() const { return unit_dir() / "com.ostrel.desktop.scheduler.service"; }
  bool installed() const { return std::filesystem::exists(timer_file()) && std::filesystem::exists(service_file()); }

  // Each call's arguments, one line per call, oldest first.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(log_path())) return lines;
    const std::string text = test::read_text(log_path());
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
  void forget_calls() const { std::filesystem::remove(log_path()); }

  // Calls whose arguments contain `word` fail with `code` and `stderr_text`.
  void fail_on(const std::string& word, const std::string& stderr_text = "", int code = 1) {
    home_.set_env("FAKE_SYSTEMCTL_FAIL_ON", word);
    home_.set_env("FAKE_SYSTEMCTL_STDERR", stderr_text);
    home_.set_env("FAKE_SYSTEMCTL_FAIL_CODE", std::to_string(code));
  }
  void succeed() { home_.set_env("FAKE_SYSTEMCTL_FAIL_ON", ""); home_.set_env("FAKE_SYSTEMCTL_STDERR", ""); }

 private:
  test::TempHome& home_;
};

}  // namespace ostrel::chat::test_support
