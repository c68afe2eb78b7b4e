// Workspace and skill syncs onto the shared system Python, run by the packaged
// uv against a loopback package index: the spec and its refusals, the
// apply and its records, the ensure that reuses a matching record, damaged
// records, compile failures, and the activity count back at zero every time.
#include "runtime/runtime_manager/skill_sync.hpp"
#include "runtime/runtime_manager/workspace_sync.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>

#include "infra/files/user_data_paths.hpp"
#include "infra/process/process.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/system_python_runtime.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "support/loopback_server.hpp"
#include "support/package_index_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Names = std::vector<std::string>;

// Drives plans, applies and ensures for one workspace folder and a few skill names in a temporary
// home, where environment variables point uv at the loopback index. A test judges a sync by the
// returned value or exact error text, by the files left under the home, and by the uv subcommands
// the recorder noted. Reading the recorder empties it, so a test that measures one call drains it
// just before. Records written by one sync are read by the next in the same test, while a new
// fixture object starts from a new home.
const std::string refusal_text =
    "RUNTIME_DEPENDENCY_REQUIRES_APPROVAL: dependency '{}' uses a nonstandard source or package-manager option and "
    "cannot be resolved automatically";

// The 2 is the length of the "{}" mark, which the template holds once. The entry is passed as the
// message shows it, so a line break inside it is given as a backslash and an n, not as a real
// break.
std::string refused(const std::string& entry) {
  std::string text = refusal_text;
  return text.replace(text.find("{}"), 2, entry);
}

// Members are built before the constructor body runs, so the home and the index are both ready
// when the variables are set. They go in reverse order after TearDown, which leaves the home
// standing until the index, the recorder and the version scope are gone.
class RuntimeSync : public ::testing::Test {
 protected:
  RuntimeSync() {
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    // No interpreter download ever leaves the machine: the mirror is a refused loopback port.
    home.set_env("UV_PYTHON_INSTALL_MIRROR", "http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
    home.set_env("UV_PYTHON_DOWNLOADS", "never");
    // The index name has an underscore while the syncs report "tiny-pkg", so the tests also cover
    // name normalization. VALUE is what import_in prints; "requests" is only resolved or installed
    // here, not imported, and so carries no source.
    index.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg", .source = "VALUE = 'tiny'\n"});
    index.add({.name = "requests", .version = "2.5", .module = "requests"});
    // The session's folder, as the session store makes it when the session begins.
    fs::create_directories(workspace());
  }
  // A skip here leaves out the test body, but the constructor has already run and TearDown still
  // follows, so both must work on a machine without this interpreter.
  void SetUp() override {
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  }
  // The count is checked after successes and refusals alike, so a sync that returns early must
  // release its activity too. The wait polls every 2 ms for at most 5000 rounds, about ten
  // seconds, and then goes on without reporting a failure.
  void TearDown() override {
    EXPECT_EQ(ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
    // The janitor task a finished sync scheduled ends before the home goes.
    for (int i = 0; i < 5000 && JANITOR_RUNNING.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fs::path workspace() const { return home.user_data_root() / "sessions" / "s1"; }
  // The uv subcommands run so far ("pip compile", "venv", ...), then forgotten.
  Names uv_commands() { return recorder.take_subcommands(); }
  // Shows that a package is really importable by the interpreter at this path, not just listed.
  // Print adds a line break, so success for tiny_pkg is "tiny\n"; a process that did not start and
  // one with a nonzero exit both give "failed".
  static std::string import_in(const std::string& python, const std::string& module) {
    auto ran = infra::run_process({.program = python, .arguments = {"-c", "import " + module + "; print(" + module + ".VALUE)"}});
    return ran && ran->status.exit_code == 0 ? ran->stdout_text : "failed";
  }
  // Counts by name prefix over the whole per-user temporary folder, each match adding 1. The tests
  // expect zero after a plan, so a compile has to remove its own folder on success and on failure.
  std::size_t preview_folders() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(*infra::user_temp_dir()))
      count += entry.path().filename().string().starts_with("ostrel_runtime_plan_");
    return count;
  }
  WorkspaceRuntimePaths paths() { return *workspace_runtime_paths(workspace()); }
  // Puts a record on disk without running a sync, which lets a test seed entries exactly as given,
  // even one with a line break that a sync would refuse. The id and path come from the computed
  // layout, so the record belongs to this workspace.
  void write_manifest(const Names& direct, const Names& skill = {}) {
    const auto p = paths();
    test::write_text(p.manifest_path, Json{{"workspace_id", p.workspace_id},
                                           {"workspace_path", p.workspace_path.string()},
                                           {"python_version", version},
                                           {"direct_dependencies", direct},
                                           {"skill_dependencies", skill},
                                           {"updated_at", "2026-01-01T00:00:00+00:00"}}
                                          .dump(2));
  }

  test::TempHome home;
  test::PackageIndexDouble index;
  UvCommandRecorder recorder;
  // Holds the version chosen for this machine, so the tests name no fixed one. It must stay above
  // the next member, which is initialized from it.
  std::string version = select_managed_python_version().python_version;
  ScopedManagedPythonVersion managed{version};
};

// The manifest seeded with "requests" is the merge partner of the plans that follow. Since a plan
// writes nothing back, the cases don't influence one another and can be reordered.
TEST_F(RuntimeSync, ThePlanMergesTheRecordAndRefusesBeforeUvRuns) {
  write_manifest({"requests"});
  struct Case {
    Names direct;
    Names skill;
    std::string result;  // the combined list joined by "|", or the error
    bool compiles;
  };
  // In the first case "Requests>=2" becomes "requests", which is already recorded, so one entry
  // remains. In the second the new name joins the recorded one and the marker entry stays
  // verbatim. The others hold a source URL, an option, a path or a control character; the last two
  // show that such characters appear escaped in the error.
  const std::vector<Case> cases = {
      {{"Requests>=2"}, {}, "requests", true},
      {{"tiny_pkg"}, {"x; sys_platform == 'win32'"}, "requests|tiny-pkg|x; sys_platform == 'win32'", true},
      {{"git+https://h/x.git"}, {}, refused("git+https://h/x.git"), false},
      {{}, {"-r other.txt"}, refused("-r other.txt"), false},
      {{"./pkg"}, {}, refused("./pkg"), false},
      {{"numpy\n./pkg"}, {}, refused("numpy\\n./pkg"), false},
      {{"tiny\x01pkg"}, {}, refused("tiny\\x01pkg"), false},
  };
  for (const auto& c : cases) {
    const auto plan = plan_sync(workspace(), version, c.direct, c.skill);
    std::string result;
    // The separator goes in only once the text is non-empty, so a single entry has no bar. A
    // refusal takes the place of the list, which lets one expected string serve both outcomes.
    if (plan) {
      for (const auto& entry : plan->combined_dependencies) result += (result.empty() ? "" : "|") + entry;
    } else {
      result = plan.error();
    }
    EXPECT_EQ(result, c.result) << c.direct.size();
    // Reading the commands also clears them, so the next case starts from none. A plan that
    // resolves runs exactly one compile; a refused one runs nothing.
    EXPECT_EQ(uv_commands(), c.compiles ? Names{"pip compile"} : Names{}) << result;
  }
  const auto plan = plan_sync(workspace(), version, {"tiny_pkg"}, {"x; sys_platform == 'win32'"});
  ASSERT_TRUE(plan) << plan.error();
  // The skill entry is missing here although it is part of the combined list: the plan keeps apart
  // what was asked for directly.
  EXPECT_EQ(plan->direct_dependencies, (Names{"requests", "tiny-pkg"}));
  EXPECT_EQ(plan->requirements_in_preview, "requests\ntiny-pkg\nx; sys_platform == 'win32'\n");
  // The pins are the versions the index double serves. The marker entry is in the input text but
  // not in the compiled one, since its condition is false on the Linux system Python.
  EXPECT_EQ(plan->requirements_txt_preview, "requests==2.5\ntiny-pkg==1.2\n");
  EXPECT_EQ(plan->workspace_path, fs::canonical(workspace()).string());
  const Json json = plan->to_json();
  // A count of the keys catches one that was added or dropped, which lookups by name would miss.
  EXPECT_EQ(json.size(), 8u);
  EXPECT_EQ(json["python_version"], version);
  EXPECT_EQ(preview_folders(), 0u);
  EXPECT_FALSE(fs::exists(paths().active_path)) << "a plan records nothing";
  EXPECT_EQ(test::read_text(paths().manifest_path).find("tiny"), std::string::npos);

  // Nothing to install: no uv process at all.
  fs::remove(paths().manifest_path);
  // Clears the compile of the plan above, so the check below sees only the next call. The manifest
  // had to go first, as its "requests" would otherwise be merged in and need compiling; the blank
  // entry is dropped, which leaves nothing.
  uv_commands();
  const auto empty = plan_sync(workspace(), version, {" "}, {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->requirements_in_preview, "");
  EXPECT_EQ(empty->requirements_txt_preview, "");
  EXPECT_EQ(uv_commands(), Names{});
}

// Follows one apply through its outputs: the receipt, an actual import, the two requirements
// files, the active record and the shared runtime's package list. They must agree on the
// normalized name "tiny-pkg".
TEST_F(RuntimeSync, AnApplyRecordsTheSpecAndPointsAtAnInterpreterThatImportsThePackage) {
  const auto receipt = apply_sync(workspace(), version, {"Tiny_Pkg>=1"}, {"x; sys_platform == 'win32'"});
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt->status, "applied");
  EXPECT_EQ(receipt->combined_dependencies, (Names{"tiny-pkg", "x; sys_platform == 'win32'"}));
  EXPECT_EQ(import_in(receipt->python_path, "tiny_pkg"), "tiny\n");
  const Json json = infra::write_json(*receipt);
  // The count includes the two shared-environment keys checked below, which are present with a
  // null value and not left out.
  EXPECT_EQ(json.size(), 16u);
  EXPECT_EQ(json["runtime_mode"], "workspace_system_python");
  EXPECT_TRUE(json["shared_env_key"].is_null() && json["shared_env_path"].is_null()) << "written as null";
  const auto p = paths();
  EXPECT_EQ(receipt->requirements_txt_path, p.requirements_txt_path.string());
  // The input file keeps the marker line and the compiled file drops it, so the two differ by more
  // than the pin.
  EXPECT_EQ(test::read_text(p.requirements_in_path), "tiny-pkg\nx; sys_platform == 'win32'\n");
  EXPECT_EQ(test::read_text(p.requirements_txt_path), "tiny-pkg==1.2\n");
  const Json active = Json::parse(test::read_text(p.active_path));
  EXPECT_EQ(active["python_path"], receipt->python_path);
  // Two plain strings in braces make a JSON array; the library makes an object only when each
  // element is itself a pair that starts with a string.
  EXPECT_EQ(active["synced_dependencies"], (Json{"tiny-pkg", "x; sys_platform == 'win32'"}));
  // The marker entry never reached the shared runtime's package list.
  const auto system = *system_python_runtime_paths();
  EXPECT_EQ(test::read_text(system.extensions_freeze_file), "tiny-pkg\n");

  // A later apply keeps what was recorded and adds the new request.
  const auto again = apply_sync(workspace(), version, {"requests"}, {});
  ASSERT_TRUE(again) << again.error();
  // The second apply passed no skill entries, yet the marker entry is still there, because the
  // merge starts from the record. The new name comes first, so the list is ordered and not
  // appended to.
  EXPECT_EQ(again->combined_dependencies, (Names{"requests", "tiny-pkg", "x; sys_platform == 'win32'"}));
}

// Three ensures in a row meet three states of the record: none, a matching one, and one whose
// interpreter was deleted. The first and last answer "created", the middle one "ready".
TEST_F(RuntimeSync, EnsureCreatesThenReusesAndSyncsAgainWhenTheInterpreterIsGone) {
  const auto created = ensure_workspace_env(workspace(), version);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->status, "created");
  EXPECT_EQ(created->runtime_env_kind, "workspace_system_python");
  EXPECT_TRUE(fs::exists(paths().manifest_path) && fs::exists(paths().requirements_txt_path));
  // The creation's own commands are dropped here, so the list checked after the second ensure
  // belongs to that call alone.
  uv_commands();

  const auto ready = ensure_workspace_env(workspace(), version);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->status, "ready");
  EXPECT_EQ(ready->python_path, created->python_path);
  EXPECT_EQ(uv_commands(), (Names{"pip check"})) << "no compile and no sync";

  // The shared interpreter gone: the record is unhealthy and synced again.
  fs::remove_all(fs::path(created->env_path));
  const auto again = ensure_workspace_env(workspace(), version);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status, "created");
  EXPECT_TRUE(fs::exists(again->python_path));
}

// The two calls treat the same broken file differently. A plan goes on as if nothing were
// recorded, while an ensure stops, because it would have to build on the record or overwrite it.
TEST_F(RuntimeSync, ADamagedManifestIsIgnoredByAPlanAndFailsAnEnsure) {
  const auto p = paths();
  // The text breaks off after a key, so it can't be parsed as JSON.
  test::write_text(p.manifest_path, "{\"workspace_id\": ");
  const auto plan = plan_sync(workspace(), version, {"tiny_pkg"}, {});
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->combined_dependencies, (Names{"tiny-pkg"}));

  // The plan above did compile. Without this drain its command would be counted against the
  // ensure, which must stop before uv runs.
  uv_commands();
  const auto ensured = ensure_workspace_env(workspace(), version);
  ASSERT_FALSE(ensured);
  EXPECT_FALSE(ensured.error().empty());
  EXPECT_EQ(uv_commands(), Names{});
  EXPECT_FALSE(fs::exists(p.active_path));
  EXPECT_EQ(test::read_text(p.manifest_path), "{\"workspace_id\": ") << "left for the user to mend";

  // A recorded entry with a line break is refused by the ensure as well.
  write_manifest({"numpy\n--index-url=http://elsewhere"});
  // In a requirements file the text after the break would stand on its own line and be read as an
  // option. The entry is therefore refused whole, and the recorded list gets the same check as a
  // requested one.
  const auto refused_entry = ensure_workspace_env(workspace(), version);
  ASSERT_FALSE(refused_entry);
  EXPECT_EQ(refused_entry.error(), refused("numpy\\n--index-url=http://elsewhere"));
  EXPECT_EQ(uv_commands(), Names{});
}

// With these values inherited, the children would look for Python's library under "/ph" or be kept
// from the index, so an apply that succeeds shows they were taken out.
TEST_F(RuntimeSync, TheUsersPythonPipAndUvSettingsDoNotReachTheRuntimesChildren) {
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"PYTHONHOME", "/ph"}, {"PYTHONPATH", "/ph"}, {"PYTHONSTARTUP", "/ph/startup.py"}, {"VIRTUAL_ENV", "/ph"},
           {"PIP_NO_INDEX", "1"}, {"PIP_REQUIRE_VIRTUALENV", "1"}, {"UV_OFFLINE", "1"},
           {"UV_PYTHON", "/ph/bin/python"}, {"UV_NO_CACHE", "1"}})
    home.set_env(name, value);
  const auto applied = apply_sync(workspace(), version, {"tiny_pkg"}, {});
  ASSERT_TRUE(applied) << applied.error();
  // import_in sets no environment of its own, so this import too depends on PYTHONHOME not
  // reaching the child.
  EXPECT_EQ(import_in(applied->python_path, "tiny_pkg"), "tiny\n");
  EXPECT_TRUE(fs::is_directory(home.user_data_root() / "runtime" / "cache" / "uv")) << "uv's cache is the runtime's";
}

// An unknown package makes uv itself fail after the checks on the entries have passed, which is
// the path where a preview folder already exists and must still be removed.
TEST_F(RuntimeSync, ACompileFailureIsCutAndLeavesNoFolderOrRecord) {
  // The index has no such package; uv's answer names it twice, past 2000 characters.
  const std::string missing = "missing-" + std::string(1500, 'x');
  // tiny_pkg can be resolved, so the failure comes from the missing name alone, and still the
  // apply as a whole records nothing.
  const auto applied = apply_sync(workspace(), version, {"tiny_pkg", missing}, {});
  ASSERT_FALSE(applied);
  // The prefix is 29 characters and isn't counted in the limit, so the whole error is 2029 long.
  const std::string prefix = "RUNTIME_PLAN_COMPILE_FAILED: ";
  EXPECT_TRUE(applied.error().starts_with(prefix + "error: No solution found")) << applied.error().substr(0, 200);
  // Cut to 2000 characters with uv's last lines kept (the hint that names the cause).
  EXPECT_EQ(applied.error().size(), prefix.size() + 2000);
  // The cut falls in the middle: uv's first and last lines are both kept, with this mark between
  // them, and the mark counts toward the 2000.
  EXPECT_NE(applied.error().find("\n...\n"), std::string::npos);
  EXPECT_TRUE(applied.error().ends_with("your requirements are unsatisfiable.\n")) << applied.error().substr(applied.error().size() - 200);
  EXPECT_EQ(preview_folders(), 0u);
  EXPECT_FALSE(fs::exists(paths().manifest_path) || fs::exists(paths().active_path));
}

// Unlike a workspace plan, a skill plan has no recorded list to merge. The third case asks for
// "requests" and gets just that.
TEST_F(RuntimeSync, ASkillPlanTakesOnlyTheCurrentDeclaration) {
  struct Case {
    std::string name;
    Names dependencies;
    std::string result;  // dependencies joined by "|", or the error
    bool compiles;
  };
  // "Tiny_Pkg>=1" and "tiny-pkg" normalize to one name and give one entry. " PDF-Tools " is
  // trimmed before it is quoted in the error, but its capitals are not lowered; they are what
  // makes it invalid. An empty dependency list is a valid plan without a compile.
  const std::vector<Case> cases = {
      {"pdf-tools", {}, "", false},
      {"pdf-tools", {"Tiny_Pkg>=1", "tiny-pkg"}, "tiny-pkg", true},
      {"pdf-tools", {"requests"}, "requests", true},
      {" PDF-Tools ", {"requests"}, "SKILL_RUNTIME_NAME_INVALID: 'PDF-Tools' contains unsupported characters", false},
      {"my skill", {}, "SKILL_RUNTIME_NAME_INVALID: 'my skill' contains unsupported characters", false},
      {"   ", {}, "SKILL_RUNTIME_NAME_REQUIRED", false},
      {"pdf-tools", {"requests\r\n-e ."}, refused("requests\\r\\n-e ."), false},
  };
  for (const auto& c : cases) {
    const auto plan = plan_skill_sync(c.name, version, c.dependencies);
    std::string result;
    if (plan) {
      for (const auto& entry : plan->dependencies) result += (result.empty() ? "" : "|") + entry;
      // The compiled text is empty exactly when nothing was compiled, so both facts are checked
      // with the one flag.
      EXPECT_EQ(plan->requirements_txt_preview.empty(), !c.compiles);
    } else {
      result = plan.error();
    }
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(uv_commands(), c.compiles ? Names{"pip compile"} : Names{}) << c.name;
  }
  EXPECT_FALSE(fs::exists(home.user_data_root() / "runtime" / "isolated" / "skill-pdf-tools" / "manifest.json"));
  // Written in the record's own key order.
  const auto ordered = infra::write_json(*plan_skill_sync("pdf-tools", version, {}));
  // The keys are gathered in iteration order and compared as a list, so a key that merely moved
  // also fails the check.
  Names keys;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Names{"workspace_id", "workspace_path", "skill_name", "python_version", "dependencies",
                         "requirements_in_preview", "requirements_txt_preview"}));
}

// The first apply does the work. The second, with another spelling of the same dependency, must be
// answered from the records without touching them.
TEST_F(RuntimeSync, ASkillApplySyncsOnceAndThenAnswersFromItsStatus) {
  const auto applied = apply_skill_sync("pdf-tools", version, {"Tiny_Pkg"});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->status, "applied");
  EXPECT_EQ(applied->workspace_id, "skill-pdf-tools");
  EXPECT_EQ(applied->dependencies, (Names{"tiny-pkg"}));
  EXPECT_EQ(import_in(applied->python_path, "tiny_pkg"), "tiny\n");
  const auto skill = *skill_runtime_paths("pdf-tools");
  EXPECT_EQ(test::read_text(skill.requirements_txt_path), "tiny-pkg==1.2\n");
  // The outer star opens the call's result; what it holds is an optional path, compared here with
  // the receipt's. The raw spelling "tiny_pkg" matches the recorded "tiny-pkg".
  EXPECT_EQ(*resolve_skill_python_path("pdf-tools", version, {"tiny_pkg"}), applied->python_path);

  // Reads the write times of the skill's four files. last_write_time throws if one is missing, so
  // this also requires that the first apply wrote them all.
  const auto written = [&] {
    std::vector<fs::file_time_type> times;
    for (const auto& file : {skill.active_path, skill.manifest_path, skill.requirements_in_path,
                             skill.requirements_txt_path})
      times.push_back(fs::last_write_time(file));
    return times;
  };
  // The times are taken and the recorder emptied after the reads above and before the second
  // apply, so both checks below cover that call alone.
  const auto before = written();
  uv_commands();
  const auto ready = apply_skill_sync("pdf-tools", version, {"tiny-pkg>=1"});
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->status, "ready");
  EXPECT_EQ(ready->python_path, applied->python_path);
  EXPECT_EQ(ready->revision, applied->revision);
  EXPECT_EQ(ready->manifest_path, skill.manifest_path.string());
  EXPECT_EQ(written(), before) << "nothing written";
  EXPECT_EQ(uv_commands(), (Names{"pip check"})) << "one status check, no compile and no sync";

  // Up to date without a manifest: its path is the empty text, not null.
  fs::remove(skill.manifest_path);
  // The status is still "ready" although the manifest is gone, so being up to date rests on the
  // active record and not on the manifest.
  const auto without = apply_skill_sync("pdf-tools", version, {"tiny-pkg"});
  ASSERT_TRUE(without) << without.error();
  EXPECT_EQ(without->status, "ready");
  EXPECT_EQ(infra::write_json(*without)["manifest_path"], "");

  // Refusals start nothing and write nothing.
  uv_commands();
  // One pair for each reason to refuse: a blank name, a name with unsupported characters, and a
  // valid name with a nonstandard source.
  for (const auto& [name, dependency] : std::vector<std::pair<std::string, std::string>>{
           {"   ", "tiny-pkg"}, {"My Skill", "tiny-pkg"}, {"other", "git+https://h/x.git"}})
    EXPECT_FALSE(apply_skill_sync(name, version, {dependency})) << name;
  EXPECT_EQ(uv_commands(), Names{});
  EXPECT_FALSE(fs::exists(home.user_data_root() / "runtime" / "isolated" / "skill-other" / "active.json"));
}

TEST_F(RuntimeSync, AVersionThisMachineLacksFailsEverySyncAndNoRecordClaimsIt) {
  const std::string lacking = "3.4";  // no machine this runs on has it as its managed Python
  // The expected text is taken from the version check itself, so the syncs below must pass that
  // error on unchanged.
  const std::string refusal = require_managed_python_version(lacking).error();
  EXPECT_NE(refusal.find("Python 3.4 was asked for, but this machine has Python " + version), std::string::npos);
  // The calls return different types, so each is wrapped to give just its error text and they can
  // share one loop.
  const std::vector<std::pair<std::string, std::function<std::string()>>> syncs = {
      {"skill plan", [&] { return plan_skill_sync("pdf-tools", lacking, {"tiny-pkg"}).error(); }},
      {"skill apply", [&] { return apply_skill_sync("pdf-tools", lacking, {"tiny-pkg"}).error(); }},
      {"workspace plan", [&] { return plan_sync(workspace(), lacking, {"tiny-pkg"}, {}).error(); }},
      {"workspace apply", [&] { return apply_sync(workspace(), lacking, {"tiny-pkg"}, {}).error(); }},
      {"workspace ensure", [&] { return ensure_workspace_env(workspace(), lacking).error(); }},
  };
  for (const auto& [name, run] : syncs) EXPECT_EQ(run(), refusal) << name;
  // One look after the loop covers all five calls, since the recorder was not read in between.
  EXPECT_EQ(uv_commands(), Names{}) << "refused before uv runs";
  const auto skill = *skill_runtime_paths("pdf-tools");
  EXPECT_FALSE(fs::exists(skill.active_path) || fs::exists(paths().active_path));

  // The receipt names the version the runtime ran; a record an earlier build
  // wrote claiming another is never up to date, so it cannot stand in for it.
  const auto applied = apply_skill_sync("pdf-tools", version, {"tiny-pkg"});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->python_version, version);
  // Only the version is changed in a record that is otherwise valid, so the answers below can come
  // from nothing but the version comparison.
  Json record = Json::parse(test::read_text(skill.active_path));
  record["python_version"] = lacking;
  test::write_text(skill.active_path, record.dump(2));
  const auto status = skill_status("pdf-tools", lacking, {"tiny-pkg"});
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->up_to_date);
  // The lookup itself succeeds and finds no path; a record for the wrong version is not an error
  // here, just not usable.
  EXPECT_EQ(*resolve_skill_python_path("pdf-tools", lacking, {"tiny-pkg"}), std::nullopt);
  EXPECT_EQ(apply_skill_sync("pdf-tools", lacking, {"tiny-pkg"}).error(), refusal);
}

}  // namespace
}  // namespace ostrel::runtime
