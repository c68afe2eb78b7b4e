// Skill runtimes: names and paths, statuses, the written records and
// receipts, the approval refusals and the packaged uv's preview.
#include "runtime/runtime_manager/skill_runtime.hpp"

#include <gtest/gtest.h>

#include "infra/files/user_data_paths.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "infra/process/process.hpp"
#include "runtime/runtime_manager/skill_sync_spec.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "support/package_index_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Names = std::vector<std::string>;

// Tests the building blocks of skill runtimes one by one: the mapping from name to paths, the
// writers of the records, the status and path lookups that read those records back, and the
// resolver that turns dependencies into requirement texts. The fixture makes a real virtual
// environment that plays the system runtime, so that uv's package check has something to judge.
// Most of its tests write through the record functions first, then damage or vary one thing and
// ask again. The resolver either refuses before uv starts or gets its pins from a loopback index.
TEST(SkillRuntimeNames, TrimmedLowerCaseNamesOnly) {
  test::TempHome home;
  struct Case {
    std::string name;
    std::string result;  // the workspace id or the error
  };
  // Spaces and tabs around the name are dropped, capitals are not lowered but refused, and the
  // error quotes the trimmed name. An underscore is allowed, a dot isn't. A name that is blank
  // after trimming has an error of its own.
  const std::vector<Case> cases = {
      {"pdf-tools", "skill-pdf-tools"},
      {"  pdf-tools \t", "skill-pdf-tools"},
      {"a_1", "skill-a_1"},
      {"PDF-Tools", "SKILL_RUNTIME_NAME_INVALID: 'PDF-Tools' contains unsupported characters"},
      {" My Skill ", "SKILL_RUNTIME_NAME_INVALID: 'My Skill' contains unsupported characters"},
      {"a.b", "SKILL_RUNTIME_NAME_INVALID: 'a.b' contains unsupported characters"},
      {"   ", "SKILL_RUNTIME_NAME_REQUIRED"},
      {"", "SKILL_RUNTIME_NAME_REQUIRED"},
  };
  for (const auto& c : cases) {
    auto paths = skill_runtime_paths(c.name);
    EXPECT_EQ(paths ? paths->workspace_id : paths.error(), c.result) << c.name;
  }
  const auto paths = *skill_runtime_paths("pdf-tools");
  EXPECT_EQ(paths.workspace_path, home.user_data_root() / "runtime" / "isolated" / "skill-pdf-tools");
  // Nothing but the path lookup has run, so the lookup itself makes the locks folder.
  EXPECT_TRUE(fs::is_directory(paths.locks_dir));
  EXPECT_EQ(paths.requirements_txt_path, paths.locks_dir / "requirements.txt");
}

class SkillRecords : public ::testing::Test {
 protected:
  // Puts a uv into the runtime's own bin folder for the checks the status makes, then creates the
  // environment with the packaged one. The skill's paths are resolved last, from the temporary
  // home.
  SkillRecords() {
    const fs::path bin = home.user_data_root() / "runtime" / "bin" / std::string(runtime_target_triple);
    fs::create_directories(bin);
    fs::copy_file(packaged_uv(), bin / "uv");
    const auto made = infra::run_process(
        {.program = packaged_uv().string(), .arguments = {"venv", "--quiet", "--python", "/usr/bin/python3", env.string()}});
    // ADD_FAILURE records the problem and goes on, since gtest's fatal assertions can't be used in
    // a constructor.
    if (!made || made->status.exit_code != 0) ADD_FAILURE() << "uv venv failed";
    paths = *skill_runtime_paths("pdf-tools");
  }
  // The environment's own site-packages folder.
  std::optional<fs::path> site_packages() const {
    // The folder below lib carries the Python version, which depends on the machine, so it is
    // searched for and not named.
    for (const auto& entry : fs::directory_iterator(env / "lib"))
      if (fs::exists(entry.path() / "site-packages")) return entry.path() / "site-packages";
    return std::nullopt;
  }
  static fs::path packaged_uv() {
    return test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime_target_triple) / "uv";
  }
  // Describes the fixture's environment as a finished system runtime without running any sync. The
  // record and the receipt take their paths from it; the status argument only shows up in the
  // receipt.
  ReadySystemPythonRuntime system(std::string status = "ready") const {
    return {.status = std::move(status), .python_path = env / "bin" / "python", .env_path = env,
            .identity = {.triple = "t", .python_version = "3.11", .baseline_revision = "b"}};
  }
  // Turns a status or an error into one string, so a table can expect either. The prefix keeps an
  // error from being taken for a status.
  std::string status_of(const std::string& version, Names dependencies) {
    auto status = skill_status("pdf-tools", version, std::move(dependencies));
    return status ? status->status : "error: " + status.error();
  }
  // Keeps three outcomes apart: a failed lookup, a lookup that found no usable path, and the path
  // itself.
  std::string python_for(const std::string& version, Names dependencies) {
    auto found = resolve_skill_python_path("pdf-tools", version, std::move(dependencies));
    if (!found) return "error: " + found.error();
    return found->value_or("<none>");
  }
  // The preview folders left in the per-user temporary folder.
  std::size_t preview_folders() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(*infra::user_temp_dir()))
      count += entry.path().filename().string().starts_with("ostrel_runtime_plan_");
    return count;
  }

  test::TempHome home;
  // Built from the home, so it has to be declared after it.
  fs::path env = home.path() / "system-env";
  SkillRuntimePaths paths;
};

// Walks one skill through its states in order: missing, ready, stale, broken, and finally an
// unreadable record. Later steps build on the files of the earlier ones, so the order matters.
TEST_F(SkillRecords, TheStatusFollowsTheRecordedFiles) {
  EXPECT_EQ(status_of("3.11", {}), "missing");
  auto missing = skill_status("pdf-tools", "3.11", {});
  EXPECT_FALSE(missing->env_ready);
  EXPECT_FALSE(missing->to_json().contains("env_error")) << "absent optionals are left out";
  EXPECT_EQ(python_for("3.11", {}), "<none>");

  // The record is written with "NumPy>=1.26" and "Pillow", while the cases ask for lower-case
  // names in another order. That they match shows both sides are normalized and order plays no
  // part.
  ASSERT_TRUE(write_skill_active_runtime_state_from_system_runtime(paths, "3.11", {"NumPy>=1.26", "Pillow"}, system()));
  struct Case {
    std::string version;
    Names dependencies;
    std::string status;
  };
  // One more dependency or another Python version is enough to make the same record stale.
  const std::vector<Case> cases = {
      {"3.11", {"pillow", "numpy"}, "ready"},
      {"3.11", {"pillow", "numpy", "requests"}, "stale"},
      {"3.12", {"pillow", "numpy"}, "stale"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_of(c.version, c.dependencies), c.status) << c.version;
  EXPECT_EQ(python_for("3.11", {"numpy", "pillow"}), (env / "bin" / "python").string());
  // A stale record yields no path at all, so a caller can't end up on an interpreter synced for
  // something else.
  EXPECT_EQ(python_for("3.12", {"numpy", "pillow"}), "<none>");

  const Json ready = skill_status("pdf-tools", "3.11", {"numpy", "pillow"})->to_json();
  EXPECT_EQ(ready["up_to_date"], true);
  EXPECT_EQ(ready["active_python_path"], (env / "bin" / "python").string());
  // No sync spec has been written yet, so the key is left out. It appears once the spec exists,
  // even when the question is about other dependencies.
  EXPECT_FALSE(ready.contains("manifest_path"));
  ASSERT_TRUE(write_skill_runtime_sync_spec(paths, "3.11", {"numpy", "pillow"}, "numpy\npillow\n", ""));
  EXPECT_EQ(skill_status("pdf-tools", "3.11", {})->to_json()["manifest_path"], paths.manifest_path.string());

  // Broken: a missing environment, or a failing package check; an unreadable record fails.
  fs::rename(env, home.path() / "moved");
  // The environment was renamed, not deleted, so it can be put back for the next step. The record
  // stays as it was and now points to missing paths.
  EXPECT_EQ(status_of("3.11", {"numpy", "pillow"}), "broken");
  // The empty dependency list doesn't match the record, yet the environment's error is filled in:
  // its health is looked at regardless of the match.
  EXPECT_EQ(*skill_status("pdf-tools", "3.11", {})->env_error,
            "SKILL_RUNTIME_ENV_INVALID: active isolated runtime points to missing paths (env='" + env.string() +
                "', python='" + (env / "bin" / "python").string() + "')");
  fs::rename(home.path() / "moved", env);
  // A package whose requirement is not installed: uv's check fails.
  const fs::path needy = *site_packages() / "needy-1.0.dist-info";
  // Three small metadata files are enough for uv to see an installed package. Its Requires-Dist
  // names a package that isn't there, which is exactly what the check reports.
  test::write_text(needy / "METADATA", "Metadata-Version: 2.1\nName: needy\nVersion: 1.0\nRequires-Dist: absent\n");
  test::write_text(needy / "WHEEL", "Wheel-Version: 1.0\nRoot-Is-Purelib: true\nTag: py3-none-any\n");
  test::write_text(needy / "RECORD", "needy-1.0.dist-info/METADATA,,\n");
  const std::string check_error = *skill_status("pdf-tools", "3.11", {})->env_error;
  EXPECT_TRUE(check_error.starts_with("SKILL_RUNTIME_UV_PIP_CHECK_FAILED: ")) << check_error;
  EXPECT_NE(check_error.find("`needy` requires `absent`"), std::string::npos) << check_error;
  // A record that can't be parsed gives an error and not the status "missing" or "broken", so it
  // isn't silently replaced by a new sync.
  test::write_text(paths.active_path, "{");
  EXPECT_TRUE(status_of("3.11", {}).starts_with("error: "));
}

// Pins down the layout of the files: indentation, first keys, the order of all keys and the
// missing final line break. Something that compares or reads the texts would notice a change in
// them.
TEST_F(SkillRecords, TheRecordsAreWrittenWholeInTheirKeyOrder) {
  const auto state = write_skill_active_runtime_state_from_system_runtime(paths, "3.11", {"numpy"}, system());
  ASSERT_TRUE(state) << state.error();
  const std::string active = test::read_text(paths.active_path);
  EXPECT_TRUE(active.starts_with("{\n  \"workspace_id\": \"skill-pdf-tools\",\n  \"workspace_path\": ")) << active;
  EXPECT_NE(active.back(), '\n');
  std::vector<std::string> keys;
  // Parsed with the ordered type because the library's plain object sorts its keys, which would
  // hide the order in the file.
  const auto ordered = infra::OrderedJson::parse(active);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Names{"workspace_id", "workspace_path", "skill_name", "python_version", "revision", "env_path",
                         "python_path", "synced_at", "synced_dependencies"}));
  EXPECT_EQ(state->revision, system_runtime_revision(system()));

  ASSERT_TRUE(write_skill_runtime_sync_spec(paths, "3.11", {"numpy"}, "numpy\n", "numpy==2.0\n"));
  const auto manifest = infra::OrderedJson::parse(test::read_text(paths.manifest_path));
  // The list is used again for the second file; without clearing, the first file's keys would stay
  // in front.
  keys.clear();
  for (auto it = manifest.begin(); it != manifest.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Names{"workspace_id", "workspace_path", "skill_name", "python_version", "dependencies", "updated_at"}));
  EXPECT_EQ(test::read_text(paths.requirements_txt_path), "numpy==2.0\n");

  // The status and the 7 ms are handed in and must come out unchanged.
  const Json receipt = skill_runtime_apply_receipt_from_system_runtime(paths, "3.11", {"numpy"}, system("applied"), 7).to_json();
  EXPECT_EQ(receipt["status"], "applied");
  EXPECT_EQ(receipt["duration_ms"], 7);
  // The record was written from a runtime with status "ready", this receipt from one with
  // "applied". The equal revision shows that the status is no part of it.
  EXPECT_EQ(receipt["revision"], state->revision);
  EXPECT_EQ(receipt["python_path"], (env / "bin" / "python").string());
  EXPECT_EQ(receipt.size(), 13u);
}

// Runs the table through the resolver and checks the side effects once at the end, so no case may
// start uv, write a record or leave a folder.
TEST_F(SkillRecords, DependenciesNeedingApprovalAreRefusedBeforeUvRuns) {
  UvCommandRecorder recorder;
  const std::string refusal = "RUNTIME_DEPENDENCY_REQUIRES_APPROVAL: dependency '{}' uses a nonstandard source or "
                              "package-manager option and cannot be resolved automatically";
  // Works on a copy, since replace changes the text in place and the template is needed for the
  // next case.
  const auto refused = [&](const std::string& entry) {
    std::string text = refusal;
    return text.replace(text.find("{}"), 2, entry);
  };
  struct Case {
    Names dependencies;
    std::string error;  // empty: resolved
  };
  // A good entry beside a bad one doesn't help: the whole list is refused and the bad one is
  // quoted. Breaks and tabs inside an entry are shown escaped. In the last case "-a" is reported
  // although "./b" was given first, because the entries are looked at in sorted order and "-"
  // sorts before ".".
  const std::vector<Case> cases = {
      {{"numpy", "git+https://h/x.git"}, refused("git+https://h/x.git")},
      {{"-r other.txt"}, refused("-r other.txt")},
      {{"pkg @ https://h/pkg.whl"}, refused("pkg @ https://h/pkg.whl")},
      {{"numpy\n./local_pkg"}, refused("numpy\\n./local_pkg")},
      {{"rich\t--index-url=x"}, refused("rich\\t--index-url=x")},
      {{"./b", "-a"}, refused("-a")},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_skill_sync_spec("pdf-tools", "3.11", c.dependencies);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), c.error);
  }
  EXPECT_TRUE(recorder.take().empty()) << "uv never ran";
  EXPECT_FALSE(fs::exists(paths.active_path) || fs::exists(paths.manifest_path));
  EXPECT_EQ(preview_folders(), 0u);

  // Nothing to compile: no uv run, even without the packaged uv.
  home.set_env("OSTREL_RESOURCE_DIR", (home.path() / "no-resources").string());
  // Both entries are blank and fall away. An empty list is a success with two empty texts, not an
  // error.
  const auto empty = resolve_skill_sync_spec("pdf-tools", "3.11", {" ", ""});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->requirements_in, "");
  EXPECT_EQ(empty->requirements_txt, "");
  // One dependency per line, with a line break after the last one as well.
  EXPECT_EQ(requirements_input_text({"numpy", "pillow"}), "numpy\npillow\n");
}

// Takes the result of one resolve through both writers and back out through the status and path
// lookups, with a compile failure tested in between.
TEST_F(SkillRecords, ThePreviewPinsFromTheIndexAndLeavesNoFolder) {
  test::PackageIndexDouble index;
  index.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg"});
  // Must be set before the first resolve, because the compile takes its index from this variable.
  home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
  const auto resolved = resolve_skill_sync_spec("pdf-tools", "3.11", {"Tiny_Pkg>=1", "x; sys_platform == 'win32'"});
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->dependencies, (Names{"tiny-pkg", "x; sys_platform == 'win32'"})) << "a marker is kept verbatim";
  EXPECT_EQ(resolved->requirements_in, "tiny-pkg\nx; sys_platform == 'win32'\n");
  // The marker is false on this platform, so uv drops the entry from the pins, while the
  // dependency list and the input text above still have it.
  EXPECT_EQ(resolved->requirements_txt, "tiny-pkg==1.2\n");
  EXPECT_EQ(preview_folders(), 0u);

  // A package the index does not have, with a name long enough that uv's
  // answer (which names it twice) passes 2000 characters.
  const auto failed = compile_requirements_preview("missing-" + std::string(1500, 'x') + "\n", home.path());
  ASSERT_FALSE(failed);
  // The limit applies to uv's text alone; with this prefix of 29 characters the error has 2029.
  const std::string prefix = "RUNTIME_PLAN_COMPILE_FAILED: ";
  EXPECT_TRUE(failed.error().starts_with(prefix + "error: No solution found")) << failed.error().substr(0, 200);
  EXPECT_EQ(failed.error().size(), prefix.size() + 2000);
  EXPECT_TRUE(failed.error().ends_with("your requirements are unsatisfiable.\n")) << "uv's last lines are kept";
  EXPECT_EQ(preview_folders(), 0u);

  // A sync written with a ready system runtime makes the skill ready.
  ASSERT_TRUE(write_skill_runtime_sync_spec(paths, "3.11", resolved->dependencies, resolved->requirements_in,
                                            resolved->requirements_txt));
  // Records the list the resolver returned. The next check asks with the raw name "tiny_pkg" and
  // still gets "ready", with the marker entry matching as written.
  ASSERT_TRUE(write_skill_active_runtime_state_from_system_runtime(paths, "3.11", resolved->dependencies, system()));
  EXPECT_EQ(status_of("3.11", {"tiny_pkg", "x; sys_platform == 'win32'"}), "ready");
  EXPECT_EQ(python_for("3.11", resolved->dependencies), (env / "bin" / "python").string());
}

}  // namespace
}  // namespace ostrel::runtime
