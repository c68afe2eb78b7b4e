// Which interpreter a python run gets, over prepared runtime states, with the
// packaged uv and a loopback package index doing the work: active
// records used as they are, the default runtime prepared after its approval,
// a skill's own runtime and the session runtime synced for a skill, the
// questions asked for a workspace outside the user-data root (answered as the
// interface answers them) and the silent grant inside it.
#include "chat/python/python_runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "chat/approvals/approval_gate.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/requests/running_requests.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/skill_sync.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "support/package_index_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Access = std::expected<PythonRuntimeAccess, std::string>;

// The mode text is matched whole, without trimming or folding case. Any other text in the table,
// and no text, gives "workspace_local", so " workspace_shared" with its leading space is not
// shared.
TEST(PythonRuntimeKinds, ModeTextsMapExactly) {
  struct Case {
    std::optional<std::string> mode;
    std::string_view name;
  };
  const std::vector<Case> cases = {{"workspace_shared", "workspace_shared"},
                                   {"workspace_system_python", "workspace_system_python"},
                                   {"WORKSPACE_SHARED", "workspace_local"},
                                   {" workspace_shared", "workspace_local"},
                                   {"system_python", "workspace_local"},
                                   {std::nullopt, "workspace_local"}};
  for (const auto& c : cases)
    EXPECT_EQ(python_runtime_kind_name(python_runtime_kind_for_workspace_env_kind_option(c.mode)), c.name)
        << c.mode.value_or("<none>");
  // The run mode is coarser than the kind: it tells a skill's own runtime from the default one.
  EXPECT_EQ(python_runtime_run_mode(PythonRuntimeKind::skill_system_python), "managed_skill");
  EXPECT_EQ(python_runtime_run_mode(PythonRuntimeKind::workspace_shared), "managed_default");
}

// Resolves interpreters with real folders, a real uv and a package index served by the test. Every
// resolution belongs to request "r1" in session "s1" under default permissions. What varies is the
// workspace, whose place inside or outside the user-data root decides between a silent grant and a
// question, and the skill.
class PythonRuntimeResolution : public test_support::RequestsTest {
 protected:
  // The environment must be set before the first resolution, because the runtime code takes its
  // resources and index address from it. The index member is already built when this body runs, so
  // its address can be used here.
  PythonRuntimeResolution() {
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    index.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg", .source = "VALUE = 'tiny'\n"});
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
    remember_request_permission_mode(manager, "r1", app::ChatPermissionMode::default_permissions);
  }
  // The runtimes are made over the system's interpreter of exactly the selected version, so
  // without it the tests are skipped and not failed.
  void SetUp() override {
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  }
  // Each resolution has to give back the activity it counted, or the number stays above zero here.
  // The janitor may still be at work in the background, so its end is awaited before the temporary
  // home goes away.
  void TearDown() override {
    EXPECT_EQ(runtime::ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
    EXPECT_TRUE(eventually([] { return !runtime::JANITOR_RUNNING.load(); }));
  }
  // A session folder, made as the session store makes it when the session begins.
  fs::path inside(const std::string& name) const {
    const fs::path folder = home.user_data_root() / "sessions" / name;
    fs::create_directories(folder);
    return folder;
  }
  // A session folder of its own outside the user-data root, as a chosen working folder is.
  fs::path outside(const std::string& name) const {
    const fs::path folder = home.path() / "work" / name;
    fs::create_directories(folder);
    return folder;
  }

  // The default call id "c1" is the first part of the question keys in the tests, as in
  // "c1::run::default-runtime".
  Access resolve(const fs::path& workspace, std::optional<PythonRuntimeSkill> skill = std::nullopt,
                 std::string_view call = "c1") {
    return resolve_python_runtime_access(
        {.app = chat_app, .manager = manager, .session_id = "s1", .request_id = "r1", .tool_call_id = call,
         .workspace = workspace},
        skill);
  }
  // Resolves on its own thread, waits for the question, answers it.
  Access resolve_answering(const fs::path& workspace, std::optional<PythonRuntimeSkill> skill, const std::string& key,
                           bool approved) {
    // Taken before the launch, so that only a question raised by this resolution ends the wait.
    const auto before = questions().size();
    // Capturing the workspace by reference is sound because the result is collected before this
    // function returns.
    auto outcome = std::async(std::launch::async, [&, skill] { return resolve(workspace, skill); });
    EXPECT_TRUE(eventually([&] { return questions().size() > before; })) << key;
    // The key has to equal the question's `tool_call_id`; it names the kind of preparation, so a
    // resolution that takes another road is noticed here.
    EXPECT_TRUE(submit_approval_response_impl(manager, std::string("r1"), key, approved, false));
    return outcome.get();
  }
  std::vector<Json> questions() {
    std::vector<Json> found;
    for (const auto& e : events(std::string(app::chat_approval_required_event))) found.push_back(Json::parse(e.payload.dump()));
    return found;
  }
  // A grant inside the user-data root raises no question but leaves a progress event that names
  // its source, and those events are counted by searching their text.
  std::size_t silent_grants() {
    std::size_t count = 0;
    for (const auto& e : events(std::string(app::chat_progress_event)))
      count += e.payload.dump().find("trusted_ostrel_root") != std::string::npos;
    return count;
  }
  std::vector<std::string> uv_commands() { return recorder.take_subcommands(); }
  // Unwraps a resolution that should have succeeded. On an error or a refusal it records the
  // failure and returns an empty runtime, so the caller goes on with default values.
  static ReadyPythonRuntime ready(const Access& access) {
    EXPECT_TRUE(access) << access.error();
    if (!access) return {};
    const auto* found = std::get_if<ReadyPythonRuntime>(&*access);
    EXPECT_TRUE(found) << "a refusal";
    return found ? *found : ReadyPythonRuntime{};
  }
  // A healthy `active.json` in this mode, over an environment that is the system interpreter.
  void write_active(const fs::path& workspace, const std::string& mode) {
    ASSERT_TRUE(runtime::ensure_bootstrap());
    // The environment is keyed by the last part of the workspace path, so workspaces in one test
    // need different names to get separate environments.
    const fs::path env = home.path() / "envs" / workspace.filename();
    fs::create_directories(env / "bin");
    // Creating a link over an existing one fails, hence the check.
    if (!fs::exists(env / "bin" / "python")) fs::create_symlink("/usr/bin/python3", env / "bin" / "python");
    // The id and path in the record come from the same layout code that finds the file, so the
    // record fits the workspace it is stored for.
    const auto paths = runtime::workspace_runtime_paths(workspace);
    ASSERT_TRUE(paths) << paths.error();
    test::write_text(paths->active_path,
                     Json{{"workspace_id", paths->workspace_id}, {"workspace_path", paths->workspace_path.string()},
                          {"python_version", version}, {"revision", "r"}, {"env_path", env.string()},
                          {"python_path", (env / "bin" / "python").string()}, {"synced_at", "2026-01-01T00:00:00+00:00"},
                          {"runtime_mode", mode}}
                         .dump(2));
  }
  // The last argument chooses the road: an isolated skill gets a runtime of its own, otherwise its
  // dependencies go into the session runtime. Version and dependencies are passed on untouched, so
  // tests can hand in blanks and padding.
  PythonRuntimeSkill skill(std::optional<std::string> python_version, std::vector<std::string> dependencies,
                           bool isolated) const {
    return {.name = "pdf-tools",
            .manifest = tools::SkillPythonManifest{.python_version = std::move(python_version),
                                                   .dependencies = std::move(dependencies),
                                                   .isolated_env = isolated}};
  }

  test::PackageIndexDouble index;
  runtime::UvCommandRecorder recorder;
  // Chosen once and then held by the scoped object below for the life of the fixture, so the
  // expected texts and the resolver agree on one version. It must stay declared above `managed`,
  // which is built from it.
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};
};

TEST_F(PythonRuntimeResolution, AnActiveUnsharedRecordIsUsedAsItIsAndASharedOneIsPrepared) {
  struct Case {
    std::string mode;
    std::string_view kind;
    bool prepared;  // went the default road
  };
  // Only the exact text "workspace_shared" sends a workspace to be prepared again, and it comes
  // out as "workspace_system_python". The capital spelling is read as a local record and used as
  // it stands.
  const std::vector<Case> cases = {{"workspace_local", "workspace_local", false},
                                   {"workspace_system_python", "workspace_system_python", false},
                                   {"WORKSPACE_SHARED", "workspace_local", false},
                                   {"workspace_shared", "workspace_system_python", true}};
  for (const auto& c : cases) {
    // The index comes from the distance between the element and the start of the vector, giving
    // "s-0" to "s-3". This holds only while the loop takes its cases by reference.
    const fs::path workspace = inside("s-" + std::to_string(&c - cases.data()));
    write_active(workspace, c.mode);
    const auto got = ready(resolve(workspace));
    EXPECT_EQ(python_runtime_kind_name(got.kind), c.kind) << c.mode;
    EXPECT_EQ(got.probe.version, "Managed Python " + version) << c.mode;
    // A sync report is present only if something was prepared; a record used as it is has none.
    EXPECT_EQ(got.runtime_sync.has_value(), c.prepared) << c.mode;
    if (c.prepared) {
      EXPECT_EQ((*got.runtime_sync)["mode"], "default");
      EXPECT_EQ((*got.runtime_sync)["status"], "created");
      EXPECT_EQ((*got.runtime_sync)["workspace_env"]["python_path"], got.probe.command);
    } else {
      // The command is the link path written in the record, not the system interpreter it points
      // to.
      EXPECT_EQ(got.probe.command, (home.path() / "envs" / workspace.filename() / "bin" / "python").string());
    }
  }
  EXPECT_TRUE(questions().empty());
  // Four workspaces lie inside the root, but three needed no preparation and so no grant.
  EXPECT_EQ(silent_grants(), 1u) << "only the prepared one, granted inside the user-data root";
}

TEST_F(PythonRuntimeResolution, TheDefaultRuntimeIsAskedForOutsideTheRootAndADeclineInstallsNothing) {
  const fs::path workspace = outside("a");
  const std::string key = "c1::run::default-runtime";
  const auto declined = resolve_answering(workspace, std::nullopt, key, false);
  ASSERT_TRUE(declined) << declined.error();
  ASSERT_TRUE(std::holds_alternative<Json>(*declined));
  // A decline is a resolved result with a refusal payload, not an error.
  EXPECT_TRUE(is_approval_rejected_payload(std::get<Json>(*declined)));
  const Json asked = questions().back();
  EXPECT_EQ(asked["tool_call_id"], key) << asked.dump();
  EXPECT_EQ(asked["question"], "Allow Ostrel to install managed Python " + version +
                                   " and prepare the current session runtime before running this script?");
  // This question may be remembered; the ones for syncing a skill's dependencies offer no such
  // option.
  EXPECT_TRUE(asked.contains("remember_option"));
  // Nothing may run before the answer, so a decline has to leave no uv command behind.
  EXPECT_TRUE(uv_commands().empty());
  // A missing folder and an empty one both pass. Existence is tested first because asking whether
  // a missing path is empty throws.
  EXPECT_FALSE(fs::exists(home.user_data_root() / "runtime" / "python" ) &&
               !fs::is_empty(home.user_data_root() / "runtime" / "python"));

  // The same call id and key serve again, as the first question is closed by its answer. This time
  // the approval leads through the whole road: uv is put in place, the managed Python is chosen
  // and the session environment is made.
  const auto prepared = ready(resolve_answering(workspace, std::nullopt, key, true));
  ASSERT_TRUE(prepared.runtime_sync);
  const Json& sync = *prepared.runtime_sync;
  EXPECT_EQ(sync["mode"], "default");
  EXPECT_EQ(sync["status"], "created");
  EXPECT_EQ(sync["bootstrap"]["status"], "installed");
  EXPECT_EQ(sync["managed_python"]["python_version"], version);
  EXPECT_EQ(sync["workspace_env"]["runtime_env_kind"], "workspace_system_python");
  EXPECT_EQ(python_runtime_kind_name(prepared.kind), "workspace_system_python");
  EXPECT_TRUE(fs::exists(prepared.probe.command));

  // Prepared: the next run asks nothing and reports no runtime_sync.
  const auto count = questions().size();
  const auto again = ready(resolve(workspace));
  EXPECT_FALSE(again.runtime_sync);
  // The command comes from the record the first preparation left, so both runs use one
  // interpreter.
  EXPECT_EQ(again.probe.command, prepared.probe.command);
  // Another outside workspace, with the managed Python now installed, is granted by the built rules.
  const auto other = ready(resolve(outside("b")));
  EXPECT_EQ((*other.runtime_sync)["status"], "created");
  EXPECT_EQ(questions().size(), count);
}

TEST_F(PythonRuntimeResolution, ASkillWithoutManifestTakesTheDefaultRoad) {
  // A skill with a name but no manifest states no needs, so the result is the same as without a
  // skill: the default mode and one silent grant inside the root.
  const auto got = ready(resolve(inside("s1"), PythonRuntimeSkill{.name = "pdf-tools"}));
  EXPECT_EQ((*got.runtime_sync)["mode"], "default");
  EXPECT_EQ(got.probe.version, "Managed Python " + version);
  EXPECT_EQ(silent_grants(), 1u);
}

TEST_F(PythonRuntimeResolution, AnIsolatedSkillIsSyncedAfterItsQuestionThenReadyWithoutOne) {
  const fs::path workspace = outside("a");
  const std::string key = "c1::run::skill-system-python";
  // The blank version stands for the managed one, " tiny_pkg " is trimmed and the blank dependency
  // is dropped. One package is left, which is why the summary below ends in "tiny_pkg" alone.
  const auto applied = ready(resolve_answering(workspace, skill("   ", {" tiny_pkg ", " "}, true), key, true));
  const Json asked = questions().back();
  EXPECT_EQ(asked["question"],
            "Allow Ostrel to sync Python dependencies for skill 'pdf-tools' into the system Python runtime before "
            "running this script?");
  // The approval covers this sync only, so no option to remember it is offered.
  EXPECT_FALSE(asked.contains("remember_option"));
  EXPECT_EQ(asked["proposal"]["summary"], "Sync skill 'pdf-tools' dependencies into Ostrel system Python " + version + ": tiny_pkg");
  EXPECT_EQ(python_runtime_kind_name(applied.kind), "skill_system_python");
  EXPECT_EQ(applied.probe.version, "Managed Skill Python " + version) << "a blank version is the managed one";
  ASSERT_TRUE(applied.runtime_sync);
  EXPECT_EQ((*applied.runtime_sync)["status"], "applied");
  EXPECT_EQ((*applied.runtime_sync)["mode"], "skill_system_python");
  // The plan holds the normalized package name, with a hyphen, while the summary shows the name as
  // the manifest wrote it. The braces make an array with one element.
  EXPECT_EQ((*applied.runtime_sync)["plan"]["dependencies"], (Json{"tiny-pkg"}));
  EXPECT_EQ((*applied.runtime_sync)["receipt"]["python_path"], applied.probe.command);

  const auto count = questions().size();
  // No version and the tidy dependency name describe the same needs as the padded input before, so
  // the existing runtime is found up to date. The report says "ready" instead of "applied", and no
  // question is raised.
  const auto again = ready(resolve(workspace, skill(std::nullopt, {"tiny_pkg"}, true)));
  EXPECT_EQ(questions().size(), count);
  EXPECT_EQ((*again.runtime_sync)["status"], "ready");
  EXPECT_EQ((*again.runtime_sync)["skill_runtime"]["up_to_date"], true);
  EXPECT_EQ(again.probe.command, applied.probe.command);
}

TEST_F(PythonRuntimeResolution, ASessionRuntimeSkillIsSyncedAfterItsQuestionThenReady) {
  const fs::path workspace = outside("a");
  const std::string key = "c1::run::workspace-runtime";
  // The version is padded with spaces and the skill is not isolated, so the sync goes into the
  // session runtime and the question has the key ending in "workspace-runtime".
  const auto applied = ready(resolve_answering(workspace, skill(" " + version + " ", {"tiny_pkg"}, false), key, true));
  EXPECT_EQ(questions().back()["question"],
            "Allow Ostrel to sync Python dependencies for skill 'pdf-tools' in the current chat session runtime before "
            "running this script?");
  EXPECT_FALSE(questions().back().contains("remember_option"));
  EXPECT_EQ(applied.probe.version, "Managed Python " + version) << "the manifest's version, trimmed";
  // The kind is that of the session's environment and not a skill kind, since the skill shares it.
  EXPECT_EQ(python_runtime_kind_name(applied.kind), "workspace_system_python");
  const Json& sync = *applied.runtime_sync;
  EXPECT_EQ(sync["status"], "applied");
  EXPECT_EQ(sync["mode"], "workspace");
  EXPECT_EQ(sync["plan"]["skill_dependencies"], (Json{"tiny-pkg"}));
  // The report gives the manifest with its version already trimmed.
  EXPECT_EQ(sync["manifest"]["runtime"]["python_version"], version);

  // Satisfied now: ready without a question.
  const auto count = questions().size();
  const auto again = ready(resolve(workspace, skill(version, {"tiny_pkg"}, false)));
  EXPECT_EQ(questions().size(), count);
  EXPECT_EQ((*again.runtime_sync)["status"], "ready");
  // The ready report lists the dependency as the manifest spells it, "tiny_pkg", unlike the plan
  // above with its normalized "tiny-pkg".
  EXPECT_EQ((*again.runtime_sync)["dependencies"], (Json{"tiny_pkg"}));

}

TEST_F(PythonRuntimeResolution, ASessionRuntimeSkillWithoutDependenciesAsksForThePreparation) {
  // Nothing installed or trusted yet, so the built rules leave the question to the user.
  const std::string key = "c1::run::workspace-runtime";
  // The only dependency is blank and is dropped, so there is nothing to sync. The key is the same
  // as for a sync into the session runtime, but the question speaks of preparing that runtime with
  // the managed Python.
  const auto declined = resolve_answering(outside("b"), skill(std::nullopt, {"  "}, false), key, false);
  ASSERT_TRUE(declined && std::holds_alternative<Json>(*declined));
  EXPECT_EQ(questions().back()["question"],
            "Allow Ostrel to prepare the current chat session runtime for skill 'pdf-tools' with managed Python " +
                version + " before running this script?");
  EXPECT_TRUE(uv_commands().empty()) << "declined: nothing installed";
}

}  // namespace
}  // namespace ostrel::chat
