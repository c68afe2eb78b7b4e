// Compiled into every test program: before any test runs, the process's HOME
// and XDG folders point into a fresh temporary folder, removed at exit, so a
// test that reaches the user's own files (the application log and data root,
// a toolkit's storage) touches that folder, never those of an Ostrel the same
// user runs. TempHome still gives each test a home of its own. A test program
// started by a test (a death scenario) keeps the home it was given. The
// outbound guard keeps the process's children on this machine, and fails a
// test during which one asked for another address. The allocator keeps the
// thresholds the program fixes at its start, so a test that measures the
// resident size measures what the program would hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "infra/heap_memory.hpp"
#include "infra/text/text_lines.hpp"
#include "support/outbound_guard.hpp"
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

const bool heap_thresholds_fixed = [] {
  ostrel::infra::fix_heap_thresholds();
  return true;
}();

const ProcessHome process_home;

class RefuseOutboundAddresses : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    ostrel::test::take_refused_outbound_addresses();
    // The suites that install from the real package index reach it by design.
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    ostrel::test::set_outbound_tunnels_allowed(name.find("RealPackageIndex") != std::string::npos);
  }
  // Runs before the result is printed, so the failure is the test's own.
  void OnTestEnd(const testing::TestInfo&) override {
    const auto refused = ostrel::test::take_refused_outbound_addresses();
    if (!refused.empty())
      ADD_FAILURE() << "the test (or a process it started) asked to reach an address outside this machine: "
                    << ostrel::infra::join_texts(refused, ", ");
  }
};

const bool outbound_guarded = [] {
  if (process_home.root.empty()) return false;
  ostrel::test::start_outbound_guard();
  testing::UnitTest::GetInstance()->listeners().Append(new RefuseOutboundAddresses);
  return true;
}();

}  // namespace
