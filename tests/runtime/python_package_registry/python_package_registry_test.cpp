// The package name rules and the registries of the Python asset root.
#include "runtime/python_package_registry/python_package_registry.hpp"

#include <gtest/gtest.h>

#include "infra/config/environment.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

TEST(RuntimeDependencies, ExplicitSourcesNeedApproval) {
  for (const char* plain : {"pandas", "numpy>=1.26", "requests[socks]", "", "   ", "pipx", "uvicorn", "pkg (>=1, <2)",
                            "numpy; sys_platform == 'linux' and python_version >= \"3.8\"", "x==1.0+local.2"})
    EXPECT_FALSE(runtime_dependency_requires_explicit_approval(plain)) << plain;
  for (const char* explicit_source :
       {"-r requirements.txt", " PIP install rich", "pip3 install x", "python -m pip install x", "python3 -m pip x",
        "py -m pip x", "uv pip install x", "uvx tool", "poetry add x", "git+https://h/x.git", "file:./x", "./vendor/x",
        "../x", "/abs/x", "~/x", "pkg @ https://h/x.whl", "https://h/x.whl", "name @ /path",
        // No canonical name: a path, an archive or a location in any spelling.
        "pkg@1", "dist/localevil-1.0.tar.gz", "DIST/LocalEvil-1.0.TAR.GZ", "localevil-1.0.tar.gz", "x-1.0-py3-none-any.whl",
        "x.zip", "dist\\x.zip", "pkg@file:///tmp/x", "numpy>=1 --editable .", "numpy>=1 ./x.tar.gz",
        "x; python_version>'3' -e ./y", "x[a]>=1 @ ./y", "x==1 --config-settings=k=v"})
    EXPECT_TRUE(runtime_dependency_requires_explicit_approval(explicit_source)) << explicit_source;
}

TEST(RuntimeDependencies, PlainRequirementsBecomeTheirCanonicalName) {
  struct Case {
    const char* requirement;
    std::optional<std::string> name;
  };
  for (const auto& c : std::vector<Case>{{" NumPy>=1.26 ", "numpy"},
                                        {"numpy[extra]==2.0", "numpy"},
                                        {"Foo__Bar.baz", "foo-bar-baz"},
                                        {"requests [socks, security] ~= 2.0", "requests"},
                                        {"-e .", std::nullopt},
                                        {"# comment", std::nullopt},
                                        {"pkg; python_version<'3.9'", std::nullopt},
                                        {"pkg @ https://h/x.whl", std::nullopt},
                                        {"pkg[unclosed", std::nullopt},
                                        {"pip install rich", std::nullopt},
                                        {"---", std::nullopt}})
    EXPECT_EQ(canonical_package_name(c.requirement), c.name) << c.requirement;
}

TEST(RuntimeDependencies, CanonicalListsKeepOneOfEachNamedEntrySorted) {
  EXPECT_EQ(canonicalize_package_names({"NumPy", "numpy>=2", "# comment", "-r x.txt", "", "Pillow", "a_b"}),
            (std::vector<std::string>{"a-b", "numpy", "pillow"}));
}

TEST(PythonAssetRoot, TheVariableElseThePackagedFolderElseTheSourceTree) {
  test::TempHome home;
  const fs::path resources = home.path() / "resources";
  home.set_env("OSTREL_RESOURCE_DIR", resources.string());
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", "");
  EXPECT_EQ(runtime_bootstrap_python_dir(), fs::path()) << "present but empty: the empty path";
  infra::unset_environment_value("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT");
  reset_bundled_runtime_bootstrap_python_dir_for_tests();

  EXPECT_EQ(set_bundled_runtime_bootstrap_python_dir().outcome, BundledPythonDirOutcome::missing);
  EXPECT_EQ(runtime_bootstrap_python_dir(), (test::source_dir() / "resources" / "runtime-bootstrap" / "python"))
      << "the source tree's folder";
  EXPECT_TRUE(fs::exists(runtime_bootstrap_python_dir() / "baseline.json"));

  fs::create_directories(resources / "runtime-bootstrap" / "python");
  const auto noted = set_bundled_runtime_bootstrap_python_dir();
  EXPECT_EQ(noted.outcome, BundledPythonDirOutcome::set);
  EXPECT_EQ(noted.detail, (resources / "runtime-bootstrap" / "python").string());
  EXPECT_EQ(set_bundled_runtime_bootstrap_python_dir().outcome, BundledPythonDirOutcome::already_set);
  EXPECT_EQ(runtime_bootstrap_python_dir(), resources / "runtime-bootstrap" / "python");
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (home.path() / "assets").string());
  EXPECT_EQ(runtime_bootstrap_python_dir(), home.path() / "assets");
  reset_bundled_runtime_bootstrap_python_dir_for_tests();
}

TEST(PythonAssetRoot, CleanPathIsLexical) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b/../c/./d", "/a/c/d"}, {"/../x", "/x"}, {"../x", "x"}, {"a/./b/..", "a"}, {"/", "/"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanPath::clean(in), fs::path(out)) << in;
}

TEST(PythonAssetRoot, RegistriesAreReadOnEveryCallAndNameTheFileOnFailure) {
  test::TempHome home;
  const fs::path root = home.path() / "assets";
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", root.string());
  const std::string aliases = (root / "import-aliases.json").string();
  EXPECT_EQ(load_import_alias_registry().error(), "failed to read " + aliases + ": No such file or directory");
  test::write_text(root / "import-aliases.json", R"({"revision":"r1"})");
  EXPECT_EQ(load_import_alias_registry().error(), "failed to parse " + aliases + ": missing field `aliases`");
  test::write_text(root / "import-aliases.json",
                   R"({"revision":"r2","aliases":{"yaml":"PyYAML","  Foo ":"foo-pkg","CV2":"b-wins","cv2":"a"},"extra":1})");
  const auto loaded = load_import_alias_registry();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->revision, "r2");
  struct Case {
    std::string module;
    std::optional<std::string> package;
  };
  for (const auto& c : std::vector<Case>{{"yaml", "PyYAML"},
                                        {" foo.bar ", "foo-pkg"},
                                        {"FOO", "foo-pkg"},
                                        {"cv2", "a"},  // "cv2" sorts after "CV2" as written
                                        {"numpy", std::nullopt},
                                        {".x", std::nullopt},
                                        {"", std::nullopt}})
    EXPECT_EQ(resolve_missing_import_package(c.module, *loaded), c.package) << c.module;

  test::write_text(root / "extras-compat.json", R"({"revision":"e1","profiles":{"x":["a","b"]}})");
  EXPECT_EQ(load_extras_compat_registry()->profiles.at("x"), (std::vector<std::string>{"a", "b"}));
  test::write_text(root / "extras-compat.json", "{");
  EXPECT_TRUE(load_extras_compat_registry().error().starts_with(
      "failed to parse " + (root / "extras-compat.json").string() + ": "));
}

TEST(PythonAssetRoot, TheShippedAssetsLoadFromTheInstalledResourceFolder) {
  test::TempHome home;
  // The resource folder as it ships (a tree that builds only the area tests has no copy of it).
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (test::source_dir() / "resources" / "runtime-bootstrap" / "python").string());
  const auto aliases = load_import_alias_registry();
  ASSERT_TRUE(aliases) << aliases.error();
  for (const char* module : {"yaml", "PIL", "cv2", "sklearn", "bs4", "dateutil", "docx", "pptx", "numpy", "pandas",
                             "scipy", "matplotlib", "openpyxl", "requests", "lxml"})
    EXPECT_TRUE(resolve_missing_import_package(module, *aliases)) << module;
  EXPECT_EQ(resolve_missing_import_package("PIL.Image", *aliases), "Pillow");
  const auto extras = load_extras_compat_registry();
  ASSERT_TRUE(extras) << extras.error();
  EXPECT_TRUE(extras->profiles.empty());
}

TEST(RuntimeDependencies, TheNameAndApprovalRulesSideBySide) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
    bool needs_approval;
  };
  const std::vector<Case> cases = {
      {"Django>=4.2", "django", false},
      {"zope.interface", "zope-interface", false},
      {"foo__bar", "foo-bar", false},
      {"pkg[extra1,extra2]==1.0", "pkg", false},
      {"pkg[a[b]]", "pkg", false},
      {"pkg (>=1)", std::nullopt, false},
      {"x; python_version<'3'", std::nullopt, false},
      {"x @ https://h/x.whl", std::nullopt, true},
      {"PIP install x", std::nullopt, true},
      {"-e .", std::nullopt, true},
      {"./local", std::nullopt, true},
      {"~/pkg", std::nullopt, true},
      {"numpy", "numpy", false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_package_name(c.text), c.name) << c.text;
    EXPECT_EQ(runtime_dependency_requires_explicit_approval(c.text), c.needs_approval) << c.text;
  }
}

}  // namespace
}  // namespace ostrel::runtime
