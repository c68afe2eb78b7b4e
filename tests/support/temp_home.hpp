#pragma once
// A temporary home for one test: a fresh folder that HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR point at in the captured environment map, restored after.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ostrel::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path user_data_root() const { return root_ / "Documents" / "Ostrel"; }
  std::filesystem::path data_home() const { return root_ / ".local" / "share"; }
  std::filesystem::path runtime_dir() const { return root_ / "run"; }

  // Sets a variable in the environment map for this test's lifetime.
  void set_env(const std::string& name, const std::string& value);
  // Unsets a variable in the environment map for this test's lifetime.
  void unset_env(const std::string& name);
  // Unsets the proxy variables (the test process routes its outside requests
  // through a guard), for a test of how the direct path connects.
  void without_proxies();

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A unique empty folder under the system temporary folder.
std::filesystem::path make_temp_dir(const std::string& prefix = "ostrel-test-");

}  // namespace ostrel::test
