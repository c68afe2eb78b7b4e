// The managed Python version chosen at start from the system folders.
#include "runtime/runtime_manager/managed_python_version.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

// The root is passed in as an argument, and each case builds its own layout there. The expected
// source label matters as much as the version: 3.12 is also the fallback, so only "default" or
// "python3.12" tells a found interpreter from none.
TEST(ManagedPythonVersion, TheChoiceFollowsTheSystemFoldersOnly) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& root)> layout;
    std::string version;
    std::string source;
  };
  const std::vector<Case> cases = {
      {"python3.12 in usr/bin",
       [](const fs::path& r) {
         test::write_shell_script(r / "usr/bin/python3.12", "");
         // Both names exist here and disagree, so the answer 3.12 shows that a python3.12 file
         // wins over what python3 points to.
         fs::create_symlink("python3.11", r / "usr/bin/python3");
       },
       "3.12", "python3.12"},
      {"python3.12 only in usr/local/bin",
       [](const fs::path& r) { test::write_shell_script(r / "usr/local/bin/python3.12", ""); },
       "3.12", "python3.12"},
      {"a python3.12 that is a folder",
       [](const fs::path& r) {
         // The name exists but is a folder, so a bare existence test would pick 3.12. The choice
         // has to move on to python3 and answer 3.11.
         fs::create_directories(r / "usr/bin/python3.12");
         test::write_shell_script(r / "usr/bin/python3.11", "");
         fs::create_symlink("python3.11", r / "usr/bin/python3");
       },
       "3.11", "python3"},
      {"python3 linked to python3.11",
       [](const fs::path& r) {
         test::write_shell_script(r / "usr/bin/python3.11", "");
         // The link target is relative, so it resolves beside the link, inside the case's root,
         // and not to a Python of the host.
         fs::create_symlink("python3.11", r / "usr/bin/python3");
       },
       "3.11", "python3"},
      {"python3 a program that names its version",
       [](const fs::path& r) { test::write_shell_script(r / "usr/bin/python3", "echo 'Python 3.13.1'\n"); },
       "3.13", "python3"},
      {"python3 that never answers",
       [](const fs::path& r) { test::write_shell_script(r / "usr/bin/python3", "exec sleep 30\n"); },
       "3.12", "default"},
      {"no system python", [](const fs::path&) {}, "3.12", "default"},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.05");
    const fs::path root = home.path() / "root";
    // Both folders exist before the layout runs, because creating a symlink does not create its
    // parent folder. "No system python" therefore means empty folders, not absent ones.
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/local/bin");
    c.layout(root);
    // A shim on the session's PATH changes nothing.
    test::write_shell_script(home.path() / "shims/python3.12", "echo 'Python 3.12.4'\n");
    // The shim comes first on PATH, so a lookup through PATH would find 3.12 in the cases that
    // expect 3.11 or 3.13.
    home.set_env("PATH", (home.path() / "shims").string() + ":/usr/bin:/bin");
    const auto choice = choose_managed_python_version(root);
    EXPECT_EQ(choice.python_version, c.version) << c.name;
    EXPECT_EQ(choice.source, c.source) << c.name;
  }
}

TEST(ManagedPythonVersion, TheProcessChoiceIsMadeOnceAndATestMaySetIt) {
  // Read before the pin below, so that the last check can tell the restored choice from the pinned
  // one.
  const std::string chosen = select_managed_python_version().python_version;
  EXPECT_EQ(managed_python_version(), chosen);
  // Comparing addresses shows that both calls return the same stored object; a choice made anew
  // could be equal and still fail here.
  EXPECT_EQ(&select_managed_python_version(), &select_managed_python_version());
  {
    // The inner block ends the pin's lifetime, and the process choice must be back right after it.
    ScopedManagedPythonVersion pinned("3.12");
    EXPECT_EQ(managed_python_version(), "3.12");
  }
  EXPECT_EQ(managed_python_version(), chosen);
}

TEST(ManagedPythonVersion, OnlyTheManagedVersionIsServedAndARefusalNamesBoth) {
  // Pinning 3.11 keeps the table and the error text below independent of the Python on the
  // machine.
  ScopedManagedPythonVersion managed{"3.11"};
  // Outer spaces are ignored, and an empty request or the bare major version fits. 3.1 and 3.111
  // rule out a prefix match in either direction, and a patch version such as 3.11.7 is refused
  // even though it belongs to 3.11.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"3.11", true}, {" 3.11 ", true}, {"3", true},      {"", true},
      {"3.12", false}, {"3.1", false},  {"3.11.7", false}, {"3.111", false}};
  for (const auto& [requested, served] : cases) EXPECT_EQ(managed_python_serves_version(requested), served) << requested;
  EXPECT_EQ(require_managed_python_version("3.12").error(),
            "RUNTIME_PYTHON_VERSION_UNAVAILABLE: Python 3.12 was asked for, but this machine has Python 3.11 (the "
            "managed runtime runs Python 3.11 only); declare python_version \"3.11\" or leave it out");
}

}  // namespace
}  // namespace ostrel::runtime
