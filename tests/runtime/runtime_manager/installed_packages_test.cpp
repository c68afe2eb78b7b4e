// Name rules of installed packages, the site-packages scan and the uv pip check.
#include "runtime/runtime_manager/installed_packages.hpp"

#include <gtest/gtest.h>

#include "infra/process/process.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(PackageNames, InstalledNamesNormaliseToLowerCaseWithSingleHyphens) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"typing_extensions", "typing-extensions"}, {"Typing.Extensions", "typing-extensions"},
      {"typing--extensions", "typing-extensions"}, {"  _Pkg_ ", "pkg"},
      {"!!!", ""},                                 {"caf\u00e9-ol\u00e9", "caf-ol"},
      {"a-\u00e9-b", "a-b"},                       {"py 3", "py3"},
  };
  for (const auto& [name, normalized] : cases) EXPECT_EQ(normalize_python_package_name(name), normalized) << name;
}

TEST(PackageNames, RequestedDependenciesKeepTheirSpecifierWithoutBlanks) {
  EXPECT_EQ(normalize_shared_env_requested_dependencies(
                {"NumPy >= 1.26", "numpy>=1.26", "# comment", "-r more.txt", "", "./local   pkg", "Rich[jupyter] ; x"}),
            (Names{"./local pkg", "numpy>=1.26", "rich[jupyter];x"}));
}

class SitePackagesScan : public ::testing::Test {
 protected:
  fs::path env() const { return home.path() / "env"; }
  void metadata(const fs::path& site, const std::string& entry) { fs::create_directories(site / entry); }
  test::TempHome home;
};

TEST_F(SitePackagesScan, MetadataFoldersNameTheInstalledPackages) {
  const fs::path lib = env() / "lib" / "python3.11" / "site-packages";
  const fs::path windows = env() / "Lib" / "site-packages";
  metadata(lib, "Tiny_Pkg-1.0.dist-info");
  metadata(lib, "old_style-2.egg-info");
  metadata(lib, "no-version.dist-info");
  metadata(lib, ".dist-info");
  metadata(lib, "not_metadata-1.0");
  metadata(windows, "winpkg-3.dist-info");
  fs::create_directories(env() / "lib" / "other" / "site-packages" / "hidden-1.dist-info");

  EXPECT_TRUE(validate_env_contains_expected_packages(env(), {"tiny-pkg", "old-style", "no-version", "winpkg"}));
  const auto missing = validate_env_contains_expected_packages(env(), {"Tiny-Pkg", "hidden", "not-metadata", "tiny-pkg"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "env '" + env().string() +
                                 "' is missing installed package metadata for expected packages: Tiny-Pkg, hidden, "
                                 "not-metadata");
  EXPECT_TRUE(validate_env_contains_expected_packages(home.path() / "absent", {}));
  EXPECT_EQ(validate_env_contains_expected_packages(home.path() / "absent", {"a", "b"}).error(),
            "env '" + (home.path() / "absent").string() +
                "' is missing site-packages directories for expected packages: a, b");
}

TEST(UvPipCheck, TheCallersCodeFrontsUvsStandardError) {
  test::TempHome home;
  const fs::path uv = home.path() / "uv";
  const auto write_uv = [&](const std::string& body) {
    test::write_text(uv, "#!/bin/sh\n" + body);
    fs::permissions(uv, fs::perms(0755), fs::perm_options::replace);
  };
  const auto check = [&] {
    auto done = run_uv_pip_check_with_paths(uv, home.path() / "cache", home.path(), "/env/bin/python", "CODE_X");
    return done ? std::string("<ok>") : done.error();
  };
  EXPECT_EQ(check(), "RUNTIME_BOOTSTRAP_MISSING: managed runtime bootstrap uv not found at " + uv.string());
  write_uv("[ \"$*\" = \"pip check --python /env/bin/python\" ] || exit 9\n"
           "[ \"$UV_PYTHON_INSTALL_BIN\" = false ] || exit 8\n"
           "read line && exit 7\nexit 0\n");
  EXPECT_EQ(check(), "<ok>") << "the arguments, the uv variables and a closed standard input";
  // The check reaches no index: it is offline, pointed at no certificate
  // store, whose loading would double its start, and holds no index password.
  home.set_env("SSL_CERT_DIR", home.path().string());
  home.set_env("SSL_CERT_FILE", (home.path() / "bundle.pem").string());
  home.set_env("OSTREL_PIP_INDEX_URL", "https://user:secret@index.example/simple");
  home.set_env("UV_INDEX_MIRROR_PASSWORD", "secret");
  write_uv("[ \"$UV_OFFLINE\" = 1 ] || exit 6\n"
           "[ -z \"${UV_SYSTEM_CERTS+set}${SSL_CERT_DIR+set}${SSL_CERT_FILE+set}\" ] || exit 5\n"
           "env | grep -q secret && exit 4\nexit 0\n");
  EXPECT_EQ(check(), "<ok>");
  const std::string long_error(2100, 'x');
  write_uv("printf '" + long_error + "' >&2\nexit 1\n");
  // Cut with uv's last lines kept, where it names the cause.
  EXPECT_EQ(check(), "CODE_X: " + std::string(665, 'x') + "\n...\n" + std::string(1330, 'x'));
}

// The companion's work runs while uv runs: the fake uv waits for the file the
// work makes (and gives up after a generous while, failing the check).
TEST(UvPipCheck, WorkBesideTheCheckRunsWhileUvRunsAndThenHearsTheAnswer) {
  test::TempHome home;
  const fs::path uv = home.path() / "uv";
  const fs::path cache = home.path() / "cache";
  const fs::path made = cache / "made-beside";
  fs::create_directories(cache);
  const auto write_uv = [&](int exit_code) {
    test::write_text(uv, "#!/bin/sh\ni=0\nwhile [ ! -e '" + made.string() + "' ]; do\n"
                         "  i=$((i+1)); [ $i -gt 6000 ] && exit 3\n  sleep 0.01\ndone\nexit " +
                             std::to_string(exit_code) + "\n");
    fs::permissions(uv, fs::perms(0755), fs::perm_options::replace);
  };
  const auto check = [&] {
    fs::remove(made);
    auto done = run_uv_pip_check_with_paths(uv, cache, home.path(), "/env/bin/python", "CODE_X");
    return done ? std::string("<ok>") : done.error();
  };
  std::vector<std::string> heard;
  {
    BesidePackageCheck beside(
        [&](const fs::path& python) {
          heard.push_back("prepare " + python.string());
          test::write_text(made, "x");
        },
        [&](bool passed) { heard.push_back(passed ? "passed" : "failed"); });
    write_uv(0);
    EXPECT_EQ(check(), "<ok>");
    write_uv(1);
    EXPECT_EQ(check(), "CODE_X: ");
    EXPECT_EQ(heard,
              (std::vector<std::string>{"prepare /env/bin/python", "passed", "prepare /env/bin/python", "failed"}));
    // A check that cannot start asks for no work.
    EXPECT_FALSE(run_uv_pip_check_with_paths(home.path() / "absent-uv", cache, home.path(), "/env/bin/python", "X"));
    EXPECT_EQ(heard.size(), 4u);
  }
  // Once the value is gone, no work is asked for.
  test::write_text(made, "x");
  write_uv(0);
  EXPECT_TRUE(run_uv_pip_check_with_paths(uv, cache, home.path(), "/env/bin/python", "CODE_X"));
  EXPECT_EQ(heard.size(), 4u);
}

TEST(UvPipCheck, ThePackagedUvReportsAnUnmetRequirementOfTheEnvironmentsOwnPackages) {
  test::TempHome home;
  const fs::path uv = test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime_target_triple) / "uv";
  const fs::path env = home.path() / "env";
  ASSERT_TRUE(infra::run_process({.program = uv.string(), .arguments = {"venv", "--python", "/usr/bin/python3", env.string()}}));
  fs::path site;
  for (const auto& entry : fs::directory_iterator(env / "lib")) site = entry.path() / "site-packages";
  const auto check = [&] {
    auto done = run_uv_pip_check_with_paths(uv, home.path() / "cache", home.path(), env / "bin" / "python",
                                            "RUNTIME_UV_PIP_CHECK_FAILED");
    return done ? std::string("<ok>") : done.error();
  };
  const auto install_metadata = [&](const std::string& folder, const std::string& metadata) {
    test::write_text(site / folder / "METADATA", metadata);
    test::write_text(site / folder / "WHEEL", "Wheel-Version: 1.0\nRoot-Is-Purelib: true\nTag: py3-none-any\n");
    test::write_text(site / folder / "RECORD", folder + "/METADATA,,\n");
  };
  install_metadata("needy-1.0.dist-info", "Metadata-Version: 2.1\nName: needy\nVersion: 1.0\nRequires-Dist: absent-pkg>=2\n"
                                          "Requires-Dist: winonly; sys_platform == \"win32\"\n\n");
  const std::string unmet = check();
  EXPECT_TRUE(unmet.starts_with("RUNTIME_UV_PIP_CHECK_FAILED: ")) << unmet;
  EXPECT_NE(unmet.find("The package `needy` requires `absent-pkg>=2`, but it's not installed"), std::string::npos)
      << unmet;
  EXPECT_EQ(unmet.find("winonly"), std::string::npos) << "a marker for another platform is no requirement here";
  install_metadata("absent_pkg-2.1.dist-info", "Metadata-Version: 2.1\nName: absent_pkg\nVersion: 2.1\n\n");
  EXPECT_EQ(check(), "<ok>");
}

}  // namespace
}  // namespace ostrel::runtime
