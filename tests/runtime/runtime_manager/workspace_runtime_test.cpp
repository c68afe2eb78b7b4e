// Workspace runtimes: ids and paths, modes, the inspection and status, the
// records a sync leaves (revision, active state, receipt), the snapshot, the
// dependency lists and recorded specs, the two decisions, and shared
// environments.
#include "runtime/runtime_manager/workspace_runtime.hpp"

#include <gtest/gtest.h>

#include "infra/hashing.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/shared_workspace_env.hpp"
#include "runtime/runtime_manager/workspace_sync_spec.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Names = std::vector<std::string>;

TEST(WorkspaceRuntime, TheIdIsASlugAndAShortHashOfTheCanonicalPath) {
  test::TempHome home;
  const std::vector<std::pair<std::string, std::string>> slugs = {
      {"My Project (Q3)", "my-project-q3"}, {"a--b", "a-b"}, {"___", "workspace"}, {"\u00dcn\u00efcode Dir", "n-code-dir"}};
  for (const auto& [folder, slug] : slugs) {
    const fs::path workspace = home.path() / "places" / folder;
    const auto paths = workspace_runtime_paths(workspace);
    ASSERT_TRUE(paths) << paths.error();
    const std::string canonical = fs::canonical(workspace).string();
    EXPECT_EQ(paths->workspace_id, slug + "-" + infra::sha256_hex(canonical).substr(0, 12)) << folder;
    EXPECT_EQ(paths->state_root, home.user_data_root() / "runtime" / "workspaces" / paths->workspace_id);
    EXPECT_TRUE(fs::is_directory(paths->state_root / "envs") && fs::is_directory(paths->locks_dir));
  }
  EXPECT_EQ(workspace_runtime_paths("/")->workspace_id, "workspace-" + short_sha256_hex("/"));
  EXPECT_EQ(short_sha256_hex("/"), "8a5edab28263");
  EXPECT_EQ(workspace_runtime_paths("").error(), "WORKSPACE_ROOT_REQUIRED");

  // A link and its target are one workspace; equal names in two places are two.
  fs::create_directories(home.path() / "real" / "proj");
  fs::create_directory_symlink(home.path() / "real" / "proj", home.path() / "link");
  EXPECT_EQ(workspace_runtime_paths(home.path() / "link")->workspace_id,
            workspace_runtime_paths(home.path() / "real" / "proj")->workspace_id);
  EXPECT_NE(workspace_runtime_paths(home.path() / "a" / "proj")->workspace_id,
            workspace_runtime_paths(home.path() / "b" / "proj")->workspace_id);
}

TEST(WorkspaceRuntime, RecordedModesMapToThreeCanonicalOnes) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"system_python", "workspace_system_python"}, {"workspace_system_python", "workspace_system_python"},
      {" shared ", "workspace_shared"},             {"workspace_shared", "workspace_shared"},
      {"SYSTEM_PYTHON", "workspace_local"},         {"Shared", "workspace_local"},
      {std::nullopt, "workspace_local"},            {"", "workspace_local"}};
  for (const auto& [mode, canonical] : cases) {
    EXPECT_EQ(canonical_workspace_runtime_mode(mode), canonical) << mode.value_or("<none>");
    EXPECT_EQ(workspace_runtime_uses_shared_env(mode), canonical == "workspace_shared");
  }
}

// A workspace of the session kind in a temporary home, the packaged uv in place.
class WorkspaceRecords : public ::testing::Test {
 protected:
  WorkspaceRecords() {
    const fs::path bin = home.user_data_root() / "runtime" / "bin" / std::string(runtime_target_triple);
    fs::create_directories(bin);
    fs::copy_file(test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime_target_triple) / "uv",
                  bin / "uv");
    paths = *workspace_runtime_paths(workspace());
  }
  fs::path workspace() const { return home.path() / "sessions" / "s1"; }
  // A real environment: /usr/bin/python3 behind a folder of our own.
  fs::path make_env(const std::string& name) {
    const fs::path env = home.path() / name;
    fs::create_directories(env / "bin");
    fs::create_symlink("/usr/bin/python3", env / "bin" / "python");
    return env;
  }
  void write_active(const Json& fields) {
    Json record = {{"workspace_id", paths.workspace_id}, {"workspace_path", paths.workspace_path.string()},
                   {"python_version", "3.11"}, {"revision", "system-abc"}, {"env_path", env.string()},
                   {"python_path", (env / "bin" / "python").string()}, {"synced_at", "2026-01-01T00:00:00+00:00"}};
    record.update(fields);
    for (auto it = fields.begin(); it != fields.end(); ++it)
      if (it->is_null()) record.erase(it.key());
    test::write_text(paths.active_path, record.dump(2));
  }
  Json status() {
    auto done = workspace_status(workspace());
    EXPECT_TRUE(done) << done.error();
    return done ? Json(infra::write_json(*done)) : Json();
  }

  test::TempHome home;
  ScopedManagedPythonVersion managed{"3.11"};
  WorkspaceRuntimePaths paths;
  fs::path env = make_env("env");
};

TEST_F(WorkspaceRecords, TheStatusShowsEveryKeyAndTheRecordedEnvironmentsHealth) {
  const Json none = status();
  const std::vector<std::string> keys = {"target_triple", "runtime_root", "workspace_id", "workspace_path",
                                         "bootstrap_ready", "managed_python_installed", "workspace_env_ready",
                                         "workspace_env_healthy", "workspace_env_error", "active_revision",
                                         "active_python_path", "active_env_path", "manifest_path",
                                         "requirements_in_path", "requirements_txt_path", "runtime_mode",
                                         "runtime_env_kind", "shared_env_key", "shared_env_path"};
  std::vector<std::string> seen;
  for (auto it = none.begin(); it != none.end(); ++it) seen.push_back(it.key());
  std::ranges::sort(seen);
  auto sorted = keys;
  std::ranges::sort(sorted);
  EXPECT_EQ(seen, sorted);
  EXPECT_EQ(infra::write_json(*workspace_status(workspace())).begin().key(), "target_triple") << "declared order";
  EXPECT_EQ(none["target_triple"], std::string(runtime_target_triple));
  EXPECT_EQ(none["bootstrap_ready"], false) << "uv without uvx";
  EXPECT_EQ(none["workspace_env_ready"], false);
  for (const char* key : {"workspace_env_error", "active_revision", "runtime_mode", "shared_env_path", "manifest_path"})
    EXPECT_TRUE(none[key].is_null()) << key;

  struct Case {
    std::string name;
    Json fields;
    bool ready;
    Json error, mode, kind, shared_path;
  };
  const std::vector<Case> cases = {
      {"a healthy record without a mode", Json::object(), true, nullptr, "workspace_local", "workspace_local", nullptr},
      {"a system-python record", {{"runtime_mode", "system_python"}}, true, nullptr, "system_python",
       "workspace_system_python", nullptr},
      {"the environment deleted", {{"env_path", (home.path() / "gone").string()}}, false,
       "RUNTIME_ENV_INVALID: active runtime points to missing paths (env='" + (home.path() / "gone").string() +
           "', python='" + (env / "bin" / "python").string() + "')",
       "workspace_local", "workspace_local", nullptr},
      {"\" shared \" without a manifest", {{"runtime_mode", " shared "}}, false,
       "RUNTIME_ENV_INVALID: shared env '" + env.string() + "' is missing manifest '" + (env / "manifest.json").string() + "'",
       " shared ", "workspace_shared", env.string()},
  };
  for (const auto& c : cases) {
    write_active(c.fields);
    const Json s = status();
    EXPECT_EQ(s["workspace_env_ready"], c.ready) << c.name;
    EXPECT_EQ(s["workspace_env_healthy"], c.ready) << c.name;
    EXPECT_EQ(s["workspace_env_error"], c.error) << c.name;
    EXPECT_EQ(s["runtime_mode"], c.mode) << c.name;
    EXPECT_EQ(s["runtime_env_kind"], c.kind) << c.name;
    EXPECT_EQ(s["shared_env_path"], c.shared_path) << c.name;
    EXPECT_EQ(s["active_revision"], "system-abc") << c.name;
  }

  // A corrupt record fails the status until it is mended; a missing synced_at too.
  write_active({{"synced_at", nullptr}});
  EXPECT_EQ(workspace_status(workspace()).error(), "missing field `synced_at`");
  test::write_text(paths.active_path, "{");
  EXPECT_FALSE(workspace_status(workspace()));
  EXPECT_FALSE(freeze_workspace(workspace()));
}

TEST_F(WorkspaceRecords, TheInterpreterLookupTakesOnlyAHealthyUnsharedRecord) {
  const auto lookup = [&] {
    auto found = resolve_workspace_python_runtime(workspace());
    EXPECT_TRUE(found) << found.error();
    return found && *found ? (*found)->first + " " + (*found)->second : std::string("<none>");
  };
  EXPECT_EQ(lookup(), "<none>");
  write_active(Json::object());
  EXPECT_EQ(lookup(), (env / "bin" / "python").string() + " workspace_local");
  write_active({{"runtime_mode", "workspace_shared"}, {"shared_env_path", env.string()}});
  test::write_text(env / "manifest.json", R"({"key":"k","target_triple":"t","python_version":"3.11","revision":"r",)"
                                          R"("created_at":"c"})");
  EXPECT_TRUE(status()["workspace_env_ready"]) << "a shared environment with nothing expected";
  EXPECT_EQ(lookup(), "<none>");
  write_active({{"python_path", (home.path() / "gone").string()}});
  EXPECT_EQ(lookup(), "<none>");
  EXPECT_EQ(active_runtime_state(paths)->has_value(), false);
}

TEST_F(WorkspaceRecords, ASyncOntoTheSystemRuntimeLeavesItsRecordReceiptAndRevision) {
  ReadySystemPythonRuntime system{.status = "applied",
                                  .python_path = env / "bin" / "python",
                                  .env_path = env,
                                  .identity = {.triple = "x86_64-apple-darwin",
                                               .python_version = "3.12",
                                               .baseline_revision = "b1",
                                               .extension_packages = {"a", "b"},
                                               .import_alias_revision = "r1",
                                               .extras_registry_revision = "r2"}};
  EXPECT_EQ(system_runtime_revision(system), "system-f1a4b0e25165");
  auto bare = system;
  bare.identity.extension_packages.clear();
  EXPECT_EQ(system_runtime_revision(bare), "system-" + short_sha256_hex("x86_64-apple-darwin::3.12::b1::::r1::r2"));

  const auto written = write_workspace_active_runtime_state_from_system_runtime(paths, "3.11", {"numpy", "rich"}, system);
  ASSERT_TRUE(written) << written.error();
  const std::string text = test::read_text(paths.active_path);
  EXPECT_NE(text.back(), '\n');
  EXPECT_TRUE(text.starts_with("{\n  \"workspace_id\": ")) << text;
  EXPECT_EQ(text.find("shared_env"), std::string::npos);
  const Json record = Json::parse(text);
  EXPECT_EQ(record["runtime_mode"], "workspace_system_python");
  EXPECT_EQ(record["synced_dependencies"], (Json{"numpy", "rich"}));
  EXPECT_TRUE(record["synced_at"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(status()["workspace_env_ready"], true);
  EXPECT_EQ(status()["active_python_path"], (env / "bin" / "python").string());

  const ResolvedSyncSpec spec{.combined_dependencies = {"numpy", "rich"}};
  const auto receipt = infra::write_json(runtime_apply_receipt_from_system_runtime(paths, "3.11", spec, system, 42));
  EXPECT_EQ(receipt["status"], "applied");
  EXPECT_EQ(receipt["revision"], "system-f1a4b0e25165");
  EXPECT_EQ(receipt["duration_ms"], 42);
  EXPECT_EQ(receipt["combined_dependencies"], (infra::OrderedJson{"numpy", "rich"}));
  EXPECT_EQ(receipt["runtime_mode"], "workspace_system_python");
  EXPECT_EQ(receipt["runtime_env_kind"], "workspace_system_python");
  EXPECT_TRUE(receipt["shared_env_key"].is_null() && receipt["shared_env_path"].is_null());
  EXPECT_EQ(receipt["manifest_path"], paths.manifest_path.string()) << "named whether or not it exists";
}

TEST_F(WorkspaceRecords, TheSnapshotCarriesTheRecordedFilesAsTheyStand) {
  auto empty = freeze_workspace(workspace());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->size(), 10u);
  for (const char* key : {"active", "manifest", "requirements_in", "requirements_txt", "runtime_mode",
                          "runtime_env_kind", "shared_env_key", "shared_env_path"})
    EXPECT_TRUE((*empty)[key].is_null()) << key;
  EXPECT_EQ((*empty)["workspace_id"], paths.workspace_id);

  write_active({{"env_path", (home.path() / "gone").string()}});
  test::write_text(paths.requirements_in_path, "pandas\n");
  test::write_text(paths.manifest_path, R"({"workspace_id":"w","workspace_path":"/ws","python_version":"3.12",
    "skill_dependencies":null,"updated_at":"t"})");
  EXPECT_FALSE(freeze_workspace(workspace())) << "null is not a list";
  test::write_text(paths.manifest_path, R"({"workspace_id":"w","workspace_path":"/ws","python_version":"3.12",
    "skill_dependencies":["a"],"updated_at":"t","extra":1})");
  const auto snapshot = freeze_workspace(workspace());
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ((*snapshot)["manifest"], (Json{{"workspace_id", "w"}, {"workspace_path", "/ws"}, {"python_version", "3.12"},
                                           {"direct_dependencies", Json::array()}, {"skill_dependencies", {"a"}},
                                           {"updated_at", "t"}}));
  EXPECT_EQ((*snapshot)["requirements_in"], "pandas\n");
  EXPECT_EQ((*snapshot)["active"]["env_path"], (home.path() / "gone").string()) << "an unhealthy record is frozen too";
  EXPECT_EQ((*snapshot)["runtime_mode"], "workspace_local");
  EXPECT_TRUE((*snapshot)["requirements_txt"].is_null());
}

TEST(DependencyLists, MergesAndMatchesAreOverTheNormalForm) {
  EXPECT_EQ(merge_dependency_lists({"Pandas>=2", "numpy"}, {"numpy==1.26", " ", "requests[socks]"}),
            (Names{"numpy", "pandas", "requests"}));
  EXPECT_EQ(merge_dependency_lists({"x; python_version<'3'"}, {"X; PYTHON_VERSION<'3'"}), (Names{"x; python_version<'3'"}));
  EXPECT_EQ(merge_dependency_lists({" pandas", "NumPy>=2", "", "pip install rich"}, {"numpy", "Pip Install Rich", "attrs"}),
            (Names{"attrs", "numpy", "pandas", "pip install rich"}));
  EXPECT_EQ(merge_dependency_lists({"git+https://h/x.git", "# note"}, {}), (Names{"# note", "git+https://h/x.git"}));
  EXPECT_TRUE(dependency_lists_match({"numpy>=1"}, {"NumPy"}));
  EXPECT_TRUE(dependency_lists_match({}, {" ", ""}));
  EXPECT_FALSE(dependency_lists_match({"numpy"}, {"numpy", "rich"}));
  EXPECT_EQ(normalize_exact_dependencies({"B", "a"}), (Names{"a", "b"}));
}

TEST_F(WorkspaceRecords, TheRecordedSpecFallsBackToTheRequirementsThenTheActiveRecord) {
  const auto read = [&] { return read_workspace_recorded_sync_spec(paths); };
  EXPECT_TRUE(read()->combined_dependencies.empty());
  write_active({{"synced_dependencies", {"Rich>=13", "numpy"}}});
  EXPECT_EQ(read()->combined_dependencies, (Names{"numpy", "rich"}));
  EXPECT_EQ(read()->direct_dependencies, (Names{"numpy", "rich"}));
  test::write_text(paths.requirements_in_path, "numpy\r\n-r other.txt\n# c\n\n");
  EXPECT_EQ(read()->combined_dependencies, (Names{"numpy"}));
  EXPECT_TRUE(read()->skill_dependencies.empty());
  EXPECT_EQ(read()->requirements_in, "numpy\r\n-r other.txt\n# c\n\n");
  EXPECT_FALSE(read()->requirements_txt);

  const ResolvedSyncSpec spec{.direct_dependencies = {"pandas"}, .skill_dependencies = {"NumPy"},
                              .combined_dependencies = {"numpy", "pandas"}, .requirements_in = "numpy\npandas\n"};
  ASSERT_TRUE(write_workspace_runtime_spec(paths, spec, "3.11"));
  EXPECT_EQ(read()->combined_dependencies, (Names{"numpy", "pandas"}));
  EXPECT_EQ(read()->skill_dependencies, (Names{"numpy"}));
  EXPECT_EQ(test::read_text(paths.requirements_txt_path), "");
  const std::string manifest = test::read_text(paths.manifest_path);
  EXPECT_NE(manifest.back(), '\n');
  EXPECT_TRUE(Json::parse(manifest)["updated_at"].get<std::string>().ends_with("+00:00"));

  test::write_text(paths.manifest_path, "{");
  EXPECT_FALSE(read());
  EXPECT_EQ(workspace_satisfies_runtime_spec(workspace(), "3.11", {"numpy"}), false) << "an unreadable manifest";
}

TEST_F(WorkspaceRecords, TheTwoDecisionsReadTheHealthySystemPythonRecord) {
  write_active({{"runtime_mode", "workspace_system_python"}, {"synced_dependencies", {"numpy", "pandas"}}});
  EXPECT_EQ(workspace_satisfies_runtime_spec(workspace(), "3.11", {}), true) << "no manifest needed for nothing";
  EXPECT_EQ(workspace_satisfies_runtime_spec(workspace(), "3.12", {}), false);
  EXPECT_EQ(workspace_satisfies_runtime_spec(workspace(), "3.11", {"numpy"}), false) << "no manifest";
  ASSERT_TRUE(write_workspace_runtime_spec(
      paths, {.direct_dependencies = {"pandas"}, .skill_dependencies = {"numpy"}}, "3.11"));
  EXPECT_EQ(workspace_satisfies_runtime_spec(workspace(), "3.11", {"NumPy>=1"}), true);
  EXPECT_EQ(workspace_satisfies_runtime_spec(workspace(), "3.11", {"rich"}), false);

  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (home.path() / "assets").string());
  test::write_text(home.path() / "assets" / "baseline.json", R"({"revision":"b","python_version":"3.12","packages":[]})");
  test::write_text(home.path() / "assets" / "locks" / (std::string(runtime_target_triple) + ".requirements.txt"), "");
  test::write_text(home.path() / "assets" / "import-aliases.json", R"({"revision":"a","aliases":{}})");
  test::write_text(home.path() / "assets" / "extras-compat.json", R"({"revision":"e","profiles":{}})");
  RuntimeSyncPlan plan{.workspace_id = paths.workspace_id, .workspace_path = paths.workspace_path.string(),
                       .python_version = "3.11", .combined_dependencies = {"numpy", "pandas"}};
  EXPECT_EQ(workspace_sync_plan_requires_package_install(plan), false) << "the workspace is synced with them";
  plan.combined_dependencies = {"numpy", "rich"};
  EXPECT_EQ(workspace_sync_plan_requires_package_install(plan), true);
  plan.combined_dependencies = {"git+https://h/x.git"};
  EXPECT_EQ(workspace_sync_plan_requires_package_install(plan), true) << "decided by the workspace alone";
  plan.combined_dependencies = {};
  EXPECT_EQ(workspace_sync_plan_requires_package_install(plan), false);
  EXPECT_EQ(plan.to_json().size(), 8u);
}

TEST(SharedWorkspaceEnv, FingerprintsAreOverTheNormalisedSet) {
  const std::string same = shared_env_dependency_fingerprint_for_values({"numpy >= 1.26", "Pillow", "pillow"});
  EXPECT_EQ(same, shared_env_dependency_fingerprint_for_values({"NUMPY>=1.26", "pillow"}));
  EXPECT_EQ(same, infra::sha256_hex(std::string("numpy>=1.26\0pillow\0", 19)));
  EXPECT_NE(shared_env_dependency_fingerprint_for_values({"numpy>=1.26"}),
            shared_env_dependency_fingerprint_for_values({"numpy>=1.27"}));
  EXPECT_EQ(shared_env_dependency_fingerprint_for_values({}), infra::sha256_hex(""));
}

TEST(SharedWorkspaceEnv, ExpectedPackagesComeFromTheManifest) {
  test::TempHome home;
  const fs::path env = home.path() / "shared";
  fs::create_directories(env);
  EXPECT_EQ(validate_shared_workspace_env_packages_from_dir(env).error(),
            "shared env '" + env.string() + "' is missing manifest '" + (env / "manifest.json").string() + "'");
  test::write_text(env / "manifest.json",
                   R"({"key":"k","target_triple":"t","python_version":"3.11","revision":"r","created_at":"c",)"
                   R"("requested_dependencies":["numpy>=1.26","x; sys_platform=='win32'","y @ https://h/y.whl"]})");
  EXPECT_EQ(validate_shared_workspace_env_packages_from_dir(env).error(),
            "env '" + env.string() + "' is missing site-packages directories for expected packages: numpy");
  fs::create_directories(env / "lib" / "python3.11" / "site-packages" / "numpy-2.0.dist-info");
  EXPECT_TRUE(validate_shared_workspace_env_packages_from_dir(env));
}

}  // namespace
}  // namespace ostrel::runtime
