// Managed CPython: the search of the install folder, the copy of an
// interpreter this machine has, and the install through uv (for a version the
// machine has none of) with its failure texts.
#include "runtime/runtime_manager/managed_python.hpp"

#include <gtest/gtest.h>

#include "infra/process/process.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

void make_build(const fs::path& folder) { test::write_text(folder / "bin" / "python", ""); }

TEST(ManagedPythonSearch, ExactBeatsPatchAndOnlyBuildsInsideTheFolderCount) {
  struct Case {
    std::string name;
    std::vector<std::string> builds;  // folders holding bin/python
    std::string version;
    std::string found;  // the build folder, or "" for none
  };
  const std::vector<Case> cases = {
      {"patch build", {"cpython-3.12.8-linux-x86_64-gnu"}, "3.12", "cpython-3.12.8-linux-x86_64-gnu"},
      {"exact over patch", {"cpython-3.12.9-linux", "cpython-3.12-linux", "cpython-3.12.10-linux"}, "3.12",
       "cpython-3.12-linux"},
      {"byte order, not version order", {"cpython-3.12.9-linux", "cpython-3.12.10-linux"}, "3.12",
       "cpython-3.12.9-linux"},
      {"a shorter version needs a separator after it", {"cpython-3.12.8-linux"}, "3.1", ""},
      {"another implementation", {"pypy-3.12-linux"}, "3.12", ""},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    const fs::path install = home.path() / "python";
    for (const auto& build : c.builds) make_build(install / build);
    const auto found = find_managed_python_in_install_dir(install, c.version);
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    if (c.found.empty()) {
      EXPECT_FALSE(found->has_value()) << c.name << ": " << found->value_or("");
    } else {
      EXPECT_EQ(found->value_or(""), install / c.found / "bin" / "python") << c.name;
    }
  }
}

// The interpreter found for 3.12, "<none>", or the error.
std::string found_in(const fs::path& install) {
  const auto found = find_managed_python_in_install_dir(install, "3.12");
  if (!found) return "error: " + found.error();
  return *found ? (*found)->string() : "<none>";
}

TEST(ManagedPythonSearch, FilesEmptyBuildsAndLinksOutsideAreSkipped) {
  test::TempHome home;
  const fs::path install = home.path() / "python";
  EXPECT_EQ(found_in(install), "<none>");
  test::write_text(install / "cpython-3.12.1-linux", "a regular file named like a build");
  fs::create_directories(install / "cpython-3.12.2-linux");  // no bin/python
  make_build(home.path() / "elsewhere");
  fs::create_directory_symlink(home.path() / "elsewhere", install / "cpython-3.12-outside");
  fs::create_directory_symlink(install / "missing", install / "cpython-3.12.3-dangling");
  EXPECT_EQ(found_in(install), "<none>");

  // A link to a build inside the folder is used.
  make_build(install / "builds" / "b1");
  fs::create_directory_symlink(install / "builds" / "b1", install / "cpython-3.12.4-inside");
  EXPECT_EQ(found_in(install), (install / "cpython-3.12.4-inside" / "bin" / "python").string());
}

TEST(ManagedPythonAvailable, TheRuntimeFolderIsMadeAndSearched) {
  test::TempHome home;
  EXPECT_EQ(managed_python_available("3.12"), false);
  EXPECT_TRUE(fs::is_directory(home.user_data_root() / "runtime" / "python"));
  make_build(home.user_data_root() / "runtime" / "python" / "cpython-3.12.8-linux");
  EXPECT_EQ(managed_python_available("3.12"), true);
}

// A version no machine has, so the install falls to uv.
class ManagedPythonInstall : public ::testing::Test {
 protected:
  ManagedPythonInstall() { home.set_env("PATH", "/usr/bin:/bin"); }
  fs::path install() const { return home.path() / "python"; }
  fs::path cache() const { return home.path() / "cache"; }
  fs::path uv() const { return home.path() / "uv"; }
  std::expected<ManagedPythonStatus, std::string> run(const std::string& version = "3.99") {
    return ensure_python_with_paths(uv(), cache(), install(), version);
  }
  test::TempHome home;
};

TEST_F(ManagedPythonInstall, AnInstalledBuildIsReadyWithoutRunningUv) {
  make_build(install() / "cpython-3.99.8-linux");
  test::write_shell_script(uv(), "touch \"$0.ran\"\nexit 1\n");
  const auto ready = run();
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(infra::write_json(*ready), (infra::OrderedJson{{"status", "ready"},
                                                           {"python_version", "3.99"},
                                                           {"python_path", (install() / "cpython-3.99.8-linux" / "bin" / "python").string()},
                                                           {"uv_path", uv().string()},
                                                           {"install_dir", install().string()}}));
  EXPECT_FALSE(fs::exists(home.path() / "uv.ran"));
}

TEST_F(ManagedPythonInstall, UvRunsWithTheRuntimeFoldersAndItsFailuresAreNamed) {
  struct Case {
    std::string name;
    std::string script;
    std::string result;  // the status, or the error
  };
  const std::string long_error(2500, 'e');
  const std::vector<Case> cases = {
      {"installs the build",
       "[ \"$1 $2 $3\" = \"python install 3.99\" ] || exit 9\n"
       "[ \"$UV_PYTHON_INSTALL_BIN\" = false ] || exit 8\n"
       "mkdir -p \"$UV_PYTHON_INSTALL_DIR/cpython-3.99.4-linux/bin\" && : > \"$UV_PYTHON_INSTALL_DIR/cpython-3.99.4-linux/bin/python\"\n",
       "installed"},
      {"fails with an empty standard error", "exit 1\n", "RUNTIME_PYTHON_INSTALL_FAILED: "},
      {"fails with a long standard error", "printf '" + long_error + "' >&2\nexit 3\n",
       "RUNTIME_PYTHON_INSTALL_FAILED: " + long_error.substr(0, 665) + "\n...\n" +
           long_error.substr(long_error.size() - 1330)},
      {"succeeds without the build",
       "mkdir -p \"$UV_PYTHON_INSTALL_DIR/python-3.99.4-linux/bin\"\n",
       "RUNTIME_PYTHON_INSTALL_FAILED: managed Python 3.99 not found under " + install().string() + " after install"},
  };
  for (const auto& c : cases) {
    fs::remove_all(install());
    test::write_shell_script(uv(), c.script);
    const auto done = run();
    EXPECT_EQ(done ? done->status : done.error(), c.result) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(cache() / "uv") && fs::is_directory(cache() / "python"));

  fs::remove(uv());
  const auto missing = run();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to install managed python: ")) << missing.error();
}

// The packaged uv, copied in by the bootstrap from the build's resources.
class HostPythonCopy : public ::testing::Test {
 protected:
  HostPythonCopy() {
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    home.set_env("PATH", shim_dir().string() + ":/usr/bin:/bin");
  }
  fs::path shim_dir() const { return home.path() / "shims"; }
  fs::path install_dir() const { return home.user_data_root() / "runtime" / "python"; }
  test::TempHome home;
};

TEST_F(HostPythonCopy, TheInterpreterIsARealOneOfTheVersionCopiedIntoTheRuntime) {
  if (!fs::exists("/usr/bin/python3.11")) GTEST_SKIP() << "needs Debian's python3.11";
  // A tool manager's shim first on the PATH is a script, never an interpreter.
  test::write_shell_script(shim_dir() / "python3.11", "exec /usr/bin/python3.11 \"$@\"\n");
  test::write_shell_script(shim_dir() / "python3.12", "exec /usr/bin/python3.11 \"$@\"\n");

  const auto installed = ensure_python("3.11");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->status, "installed");
  const fs::path python = installed->python_path;
  EXPECT_TRUE(python.parent_path().parent_path().filename().string().starts_with("cpython-3.11."));
  EXPECT_FALSE(fs::is_symlink(python));
  EXPECT_EQ(test::read_text(python), test::read_text("/usr/bin/python3.11"));
  const auto ran = infra::run_process({.program = python.string(),
                                       .arguments = {"-c", "import sys; print(sys.version_info[:2])"}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->stdout_text, "(3, 11)\n");
  EXPECT_EQ(ensure_python("3.11")->status, "ready");

  // A version the machine has none of goes to uv, which has no build of it
  // either (found without reaching any host).
  for (const char* missing : {"3.99", "3.1"}) {
    const auto failed = ensure_python(missing);
    ASSERT_FALSE(failed) << missing;
    EXPECT_TRUE(failed.error().starts_with(std::string("RUNTIME_PYTHON_INSTALL_FAILED: error: No download found for "
                                                       "request: cpython-") + missing))
        << failed.error();
  }
  // Nothing half-made is left beside the one build (uv keeps its own lock
  // and scratch entries there, named with a leading dot).
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(install_dir()))
    if (const std::string name = entry.path().filename(); !name.starts_with(".") || name.starts_with(".install-"))
      entries.push_back(name);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
}

}  // namespace
}  // namespace ostrel::runtime
