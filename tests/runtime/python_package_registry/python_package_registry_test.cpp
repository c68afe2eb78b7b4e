// The package name rules and the registries of the Python asset root.
#include "runtime/python_package_registry/python_package_registry.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

TEST(RuntimeDependencies, ExplicitSourcesNeedApproval) {
  for (const char* plain : {"pandas", "numpy>=1.26", "requests[socks]", "", "   ", "pipx", "uvicorn", "pkg@1"})
    EXPECT_FALSE(runtime_dependency_requires_explicit_approval(plain)) << plain;
  for (const char* explicit_source :
       {"-r requirements.txt", " PIP install rich", "pip3 install x", "python -m pip install x", "python3 -m pip x",
        "py -m pip x", "uv pip install x", "uvx tool", "poetry add x", "git+https://h/x.git", "file:./x", "./vendor/x",
        "../x", "/abs/x", "~/x", "pkg @ https://h/x.whl", "https://h/x.whl", "name @ /path"})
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
  EXPECT_EQ(runtime_bootstrap_python_dir().filename(), "python");
  EXPECT_TRUE(fs::exists(runtime_bootstrap_python_dir() / "baseline.json")) << "the source tree's folder";
  fs::create_directories(resources / "runtime-bootstrap" / "python");
  EXPECT_EQ(runtime_bootstrap_python_dir(), resources / "runtime-bootstrap" / "python");
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (home.path() / "assets").string());
  EXPECT_EQ(runtime_bootstrap_python_dir(), home.path() / "assets");
}

TEST(PythonAssetRoot, RegistriesAreReadOnEveryCallAndNameTheFileOnFailure) {
  test::TempHome home;
  const fs::path root = home.path() / "assets";
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", root.string());
  const std::string aliases = (root / "import-aliases.json").string();
  EXPECT_EQ(load_import_alias_registry().error(), "failed to read " + aliases + ": No such file or directory");
  test::write_text(root / "import-aliases.json", R"({"revision":"r1"})");
  EXPECT_EQ(load_import_alias_registry().error(), "failed to parse " + aliases + ": missing field `aliases`");
  test::write_text(root / "import-aliases.json", R"({"revision":"r2","aliases":{"yaml":"PyYAML"},"extra":1})");
  const auto loaded = load_import_alias_registry();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->revision, "r2");
  EXPECT_EQ(loaded->aliases.at("yaml"), "PyYAML");

  test::write_text(root / "extras-compat.json", R"({"revision":"e1","profiles":{"x":["a","b"]}})");
  EXPECT_EQ(load_extras_compat_registry()->profiles.at("x"), (std::vector<std::string>{"a", "b"}));
  test::write_text(root / "extras-compat.json", "{");
  EXPECT_TRUE(load_extras_compat_registry().error().starts_with(
      "failed to parse " + (root / "extras-compat.json").string() + ": "));
}

TEST(PythonAssetRoot, TheShippedAssetsLoad) {
  test::TempHome home;
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", "");
  home.set_env("OSTREL_RESOURCE_DIR", (home.path() / "none").string());
  EXPECT_TRUE(load_import_alias_registry());
  EXPECT_TRUE(load_extras_compat_registry());
}

}  // namespace
}  // namespace ostrel::runtime
