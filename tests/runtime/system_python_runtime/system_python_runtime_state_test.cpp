// The shared runtime's assets, identities, package-set rules and state file.
#include "runtime/system_python_runtime/system_python_runtime_state.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/system_python_runtime.hpp"
#include "runtime/system_python_runtime/system_python_runtime_assets.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The three revisions are fixed and differ from one another, so an identity that took one from the
// wrong asset would show up in the checks. The registries hold nothing but their revision.
SystemPythonRuntimeAssets assets_with(Names baseline, std::string python = "3.11") {
  SystemPythonRuntimeAssets assets;
  assets.baseline = {.revision = "b2", .python_version = std::move(python), .packages = std::move(baseline)};
  assets.import_alias_registry.revision = "a1";
  assets.extras_compat_registry.revision = "e1";
  return assets;
}

TEST(SystemPythonIdentity, ExtensionsAreTheCanonicalNamesOutsideTheBaseline) {
  struct Case {
    std::string name;
    Names baseline, recorded, requested, extensions;
  };
  const std::vector<Case> cases = {
      {"recorded then requested, sorted", {"numpy"}, {"Pillow"}, {"rich>=13", "NumPy"}, {"pillow", "rich"}},
      {"entries without a name are ignored", {}, {}, {"# comment", "-r x.txt", "", "pkg @ https://h/x.whl"}, {}},
      {"an empty baseline makes every named package an extension", {}, {}, {"b", "a", "b"}, {"a", "b"}},
      {"a recorded package the baseline now lists leaves the extensions", {"rich"}, {"rich", "attrs"}, {}, {"attrs"}},
  };
  for (const auto& c : cases) {
    // Names are compared in canonical form, without case or version. In the first case "NumPy"
    // equals the baseline's "numpy" and drops out, while "Pillow" and "rich>=13" become "pillow"
    // and "rich".
    const auto identity = build_target_identity(c.recorded, c.requested, assets_with(c.baseline));
    EXPECT_EQ(identity.extension_packages, c.extensions) << c.name;
    EXPECT_EQ(identity.triple, runtime_target_triple) << c.name;
    EXPECT_EQ(identity.python_version, "3.11");
    EXPECT_EQ(identity.baseline_revision, "b2");
    EXPECT_EQ(identity.import_alias_revision, "a1");
    EXPECT_EQ(identity.extras_registry_revision, "e1");
  }
  // The expected package set is sorted and holds the shared "a" once. The requirements text below
  // is not sorted: it keeps the baseline's own order, z before a, and puts the extensions after
  // it.
  EXPECT_EQ(expected_packages_for_identity({"b", "a"}, {"c", "a"}), (Names{"a", "b", "c"}));
  EXPECT_EQ(candidate_requirements_input_text(assets_with({"z", "a"}), {"m"}), (Names{"z", "a", "m"}));
}

TEST(SystemPythonIdentity, ARuntimeServesARequestWhenItHoldsThePackagesForThisPython) {
  const auto assets = assets_with({"numpy"});
  SystemPythonRuntimeIdentity recorded = build_target_identity({"pillow"}, {}, assets);
  struct Case {
    std::string name;
    // Alters one field of a copy of the recorded identity, or nothing. The cases for another
    // Python version and another target require no packages, so only the changed field can make
    // the runtime unfit; changed revisions alone do not.
    std::function<void(SystemPythonRuntimeIdentity&)> change;
    Names required;
    bool serves;
  };
  const std::vector<Case> cases = {
      {"baseline and extension packages", [](auto&) {}, {"NumPy>=1", "pillow", "# not a name"}, true},
      {"an older baseline revision", [](auto& i) { i.baseline_revision = "b1"; }, {"pillow"}, true},
      {"other registry revisions", [](auto& i) { i.import_alias_revision = "a0"; }, {"pillow"}, true},
      {"a package it lacks", [](auto&) {}, {"rich"}, false},
      {"another Python version", [](auto& i) { i.python_version = "3.12"; }, {}, false},
      {"another target", [](auto& i) { i.triple = "x86_64-apple-darwin"; }, {}, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's change from reaching the next.
    auto identity = recorded;
    c.change(identity);
    EXPECT_EQ(identity_can_satisfy_required_packages(identity, assets, c.required), c.serves) << c.name;
  }
}

class StateFile : public ::testing::Test {
 protected:
  // The fixture does not create the "sp" folder. The first test saves without making it either, so
  // the save has to create the missing parent itself.
  fs::path file() const { return home.path() / "sp" / "state.json"; }
  test::TempHome home;
};

TEST_F(StateFile, AMissingFileIsTheEmptyStateAndSavesInTheFixedShape) {
  auto state = load_system_python_runtime_state_at(file());
  ASSERT_TRUE(state) << state.error();
  ASSERT_TRUE(save_system_python_runtime_state_at(file(), *state));
  EXPECT_EQ(test::read_text(file()),
            "{\n  \"active\": null,\n  \"previous\": null,\n  \"extension_packages\": [],\n"
            "  \"degraded_reuse_count\": 0\n}");
  // The folder may hold the state file and nothing else after a save; a leftover temporary file
  // would appear as a second name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file().parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, (std::vector<std::string>{"state.json"})) << "the temporary file was renamed";
}

TEST_F(StateFile, ReadingNormalisesAndIgnoresUnknownKeys) {
  const std::string identity =
      R"({"triple":"t","python_version":"3.11","baseline_revision":"b","extension_packages":["Rich","rich"],)"
      R"("import_alias_revision":"a","extras_registry_revision":"e"})";
  struct Case {
    std::string name;
    std::string text;
    // Text beginning with a bracket is compared with the package list after a load and a save.
    // Other text is the exact load error, and "<error>" accepts any failure without fixing its
    // wording.
    std::string result;  // the saved text's package list, or the error
  };
  const std::vector<Case> cases = {
      {"an extra key", R"({"extension_packages":["x"],"degraded_reuse_count":2,"extra":true})", R"(["x"])"},
      {"NumPy, numpy and a comment", R"({"extension_packages":["NumPy","numpy","# pinned"],"degraded_reuse_count":0})",
       R"(["numpy"])"},
      {"identities normalised too", R"({"active":)" + identity + R"(,"extension_packages":[],"degraded_reuse_count":0})",
       R"([])"},
      {"a required key missing", R"({"extension_packages":[]})", "missing field `degraded_reuse_count`"},
      {"not JSON", "{", "<error>"},
  };
  for (const auto& c : cases) {
    test::write_text(file(), c.text);
    auto state = load_system_python_runtime_state_at(file());
    if (c.result == "<error>") {
      EXPECT_FALSE(state) << c.name;
      continue;
    }
    // A load that fails where a list was expected is caught here too, since its error text cannot
    // equal that list.
    if (!state) {
      EXPECT_EQ(state.error(), c.result) << c.name;
      continue;
    }
    if (state->active) {
      // Only the identity case has an active runtime. Its "Rich" and "rich" are one package once
      // normalised, so a single name is left.
      EXPECT_EQ(state->active->extension_packages, (Names{"rich"})) << c.name;
    }
    ASSERT_TRUE(save_system_python_runtime_state_at(file(), *state)) << c.name;
    const std::string saved = test::read_text(file());
    EXPECT_EQ(saved.find("\"extra\""), std::string::npos) << c.name;
    EXPECT_EQ(infra::Json::parse(saved)["extension_packages"].dump(), c.result) << c.name;
    EXPECT_NE(saved.back(), '\n') << c.name;
  }
}

TEST_F(StateFile, ASaveThatCannotWriteLeavesTheOldFile) {
  test::write_text(file(), R"({"extension_packages":["a"],"degraded_reuse_count":1})");
  // Without write permission on the folder no file can be created or renamed in it, though the old
  // state file itself stays readable.
  fs::permissions(file().parent_path(), fs::perms(0500), fs::perm_options::replace);
  SystemPythonRuntimeState state;
  // The largest 64-bit count checks that the number goes through JSON unchanged; a signed integer
  // or a double could not hold it exactly.
  state.degraded_reuse_count = std::numeric_limits<std::uint64_t>::max();
  const auto saved = save_system_python_runtime_state_at(file(), state);
  // Permissions come back before any check, so the last save and the removal of the temporary home
  // can work even if an expectation fails.
  fs::permissions(file().parent_path(), fs::perms(0700), fs::perm_options::replace);
  // Root is not bound by the permission bits, so for root the save above may succeed and the two
  // checks would not hold.
  if (::geteuid() != 0) {
    EXPECT_FALSE(saved);
    EXPECT_EQ(load_system_python_runtime_state_at(file())->degraded_reuse_count, 1u);
  }
  ASSERT_TRUE(save_system_python_runtime_state_at(file(), state));
  EXPECT_EQ(load_system_python_runtime_state_at(file())->degraded_reuse_count,
            std::numeric_limits<std::uint64_t>::max());
}

TEST_F(StateFile, TheFreezeFileIsOneNamePerLine) {
  const fs::path freeze = home.path() / "sp" / "extensions.freeze.txt";
  ASSERT_TRUE(write_extension_lockfile(freeze, {"attrs", "rich"}));
  EXPECT_EQ(test::read_text(freeze), "attrs\nrich\n");
  // An empty list must truncate the earlier content and leave an empty file, not a single blank
  // line.
  ASSERT_TRUE(write_extension_lockfile(freeze, {}));
  EXPECT_EQ(test::read_text(freeze), "");
}

TEST(SystemPythonAssets, TheAssetRootIsLoadedInOrderAndNamesWhatFailed) {
  test::TempHome home;
  const fs::path root = home.path() / "assets";
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", root.string());
  const std::string triple(runtime_target_triple);
  // The root starts without files and gets them one at a time, so the error moves on to whatever
  // the loader needs next: baseline, lock file, then import aliases. Writing the files in another
  // order would change the errors expected here.
  EXPECT_EQ(load_system_python_runtime_assets(triple).error(),
            "failed to read " + (root / "baseline.json").string() + ": No such file or directory");
  test::write_text(root / "baseline.json", R"({"revision":"b1","python_version":"3.12"})");
  EXPECT_EQ(load_system_python_runtime_assets(triple).error(),
            "failed to parse " + (root / "baseline.json").string() + ": missing field `packages`");
  test::write_text(root / "baseline.json", R"({"revision":"b1","python_version":"3.12","packages":["numpy"]})");
  // A missing lock file is reported as a target that is not supported, not as a failed read,
  // because the file's name is made from the triple.
  EXPECT_EQ(load_system_python_runtime_assets(triple).error(), "unsupported system python lockfile target: " + triple);
  test::write_text(root / "locks" / (triple + ".requirements.txt"), "numpy==2.0\n");
  EXPECT_TRUE(load_system_python_runtime_assets(triple).error().starts_with("failed to read " +
                                                                             (root / "import-aliases.json").string()));
  test::write_text(root / "import-aliases.json", R"({"revision":"a1","aliases":{}})");
  test::write_text(root / "extras-compat.json", R"({"revision":"e1","profiles":{}})");
  // The managed version set here takes the place of the 3.12 written in baseline.json, so the
  // loaded baseline must say 3.11. It holds while this object is in scope, so it has to be made
  // before the load.
  ScopedManagedPythonVersion managed("3.11");
  const auto assets = load_system_python_runtime_assets(triple);
  ASSERT_TRUE(assets) << assets.error();
  EXPECT_EQ(assets->baseline.packages, (Names{"numpy"}));
  EXPECT_EQ(assets->baseline.python_version, "3.11") << "the interpreter this start runs on";
  EXPECT_EQ(assets->lock_path, root / "locks" / (triple + ".requirements.txt"));
}

}  // namespace
}  // namespace ostrel::runtime
