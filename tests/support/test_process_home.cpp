// Compiled into every test program: before any test runs, the process's HOME
// and XDG folders point into a fresh temporary folder, removed at exit, so a
// test that reaches the user's own files (the application log and data root,
// a toolkit's storage) touches that folder, never those of an Ostrel the same
// user runs. TempHome still gives each test a home of its own. A test program
// started by a test (a death scenario) keeps the home it was given.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStartedByTest = "OSTREL_TEST_PROCESS_HOME";

struct ProcessHome {
  fs::path root;

  ProcessHome() {
    if (std::getenv(kStartedByTest)) return;
    root = ostrel::test::make_temp_dir("ostrel-test-process-");
    std::error_code ec;
    fs::create_directories(root / "run", ec);
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace, ec);
    const std::pair<const char*, fs::path> folders[] = {
        {"HOME", root},
        {"XDG_DATA_HOME", root / ".local" / "share"},
        {"XDG_CONFIG_HOME", root / ".config"},
        {"XDG_CACHE_HOME", root / ".cache"},
        {"XDG_STATE_HOME", root / ".local" / "state"},
        {"XDG_RUNTIME_DIR", root / "run"},
    };
    for (const auto& [name, folder] : folders) ::setenv(name, folder.c_str(), 1);
    ::setenv(kStartedByTest, root.c_str(), 1);
  }
  ~ProcessHome() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

const ProcessHome process_home;

}  // namespace
