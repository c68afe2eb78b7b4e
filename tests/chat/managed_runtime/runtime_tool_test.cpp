// The runtime tool through the dispatcher: argument errors, the actions that
// never ask, the silent grant inside the user-data root and the refusal of
// explicit sources, the rebuild from the recorded manifest and the trust kept
// after a change. The runtime manager's operations run the packaged uv
// (the real one) against a loopback package index.
#include "chat/managed_runtime/runtime_tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>

#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/tool_calls/tool_registry_fixture.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "chat/managed_runtime/managed_runtime.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/user_preferences.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "support/package_index_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
namespace fs = std::filesystem;
namespace rt = managed_runtime;
using Answer = std::expected<Json, std::string>;

// Calls the tool as a turn does, through `execute_tool`, and judges a call by its answer, the
// approval events it raised and the uv subcommands it started. The fixture sets up one running
// request in session `s1`, a small package on the index and a Python version held fixed while a
// test runs. Most calls finish on the test's own thread. Where building from source needs the
// user's word, the call blocks, so it runs on a second thread while the test answers. Events add
// up during a test, which is why checks that nothing was asked come before the step that asks.
class RuntimeTool : public test_support::RequestsTest {
 protected:
  RuntimeTool() {
    // A fatal assertion cannot be used in a constructor, so this one only records a failure.
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    // The name has an underscore on purpose: results are expected to show it as `tiny-pkg`.
    index.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg", .source = "VALUE = 'tiny'\n"});
    // The session's folder, as the session store makes it when the session begins.
    fs::create_directories(workspace());
  }
  // The managed Python is made from the machine's own interpreter of this version, so without one
  // the tests are skipped. A skip in `SetUp` also keeps the test body from running.
  void SetUp() override {
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  }
  // Each operation must have given up its activity mark by now. The janitor may still be working
  // in the background, so this waits up to 5000 * 2 ms = 10 s for it before the fixture's members
  // are destroyed.
  void TearDown() override {
    EXPECT_EQ(runtime::ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
    for (int i = 0; i < 5000 && runtime::JANITOR_RUNNING.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // Request, call id and step are the same for every call. A test passes another session only to
  // get a folder that cannot be resolved.
  Answer call(const Json& input, std::string_view session = "s1") {
    return execute_tool({.app = chat_app,
                         .manager = manager,
                         .session_id = session,
                         .session = state,
                         .call = {"c1", "runtime", input},
                         .request_id = "r1",
                         .turn = turn,
                         .step = 1},
                        {"runtime"});
  }
  // The error text, or "<success>".
  static std::string error_of(const Answer& answer) { return answer ? "<success>" : answer.error(); }
  // True from the first question on, for the rest of the test.
  bool asked() { return !events(std::string(app::chat_approval_required_event)).empty(); }
  // Reads the saved file each time; preferences that cannot be read count as no trust.
  bool trusted() {
    auto prefs = runtime::load_user_preferences();
    return prefs && prefs->managed_runtime_trusted;
  }
  fs::path workspace() const { return home.user_data_root() / "sessions" / "s1"; }
  fs::path config() const { return home.path() / ".ostrel" / "config.json"; }
  // Writes to the workspace's state folder, where a rebuild looks for its record.
  void write_manifest(const Json& manifest) {
    auto root = runtime::workspace_state_root(workspace());
    ASSERT_TRUE(root);
    test::write_text(*root / "manifest.json", manifest.dump(2));
  }
  // The uv subcommands run so far ("python install", "pip compile", ...), then forgotten.
  std::vector<std::string> uv_commands() { return recorder.take_subcommands(); }
  // Searches all progress events so far for the grant's source, so it tells that some call was
  // granted this way, not which one.
  bool granted_silently() {
    for (const auto& event : events(std::string(app::chat_progress_event)))
      if (event.payload.dump().find("trusted_ostrel_root") != std::string::npos) return true;
    return false;
  }

  test::PackageIndexDouble index;
  runtime::UvCommandRecorder recorder;
  // Must stay above `managed_version`, which is initialised from it and keeps the version pinned
  // while the fixture lives.
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed_version{version};
  runtime::SessionState state;
  // The registry holds the runtime tool alone.
  ToolTurnContext turn{.tools = test_support::registry_of({{"runtime", run_runtime_tool}})};
};

TEST_F(RuntimeTool, ArgumentErrorsAreNamedBeforeAnythingRunsOrIsAsked) {
  const std::string schema = "RUNTIME_ARGS_SCHEMA_ERROR: ";
  const std::string unknown =
      "Unknown runtime action. Use 'status', 'ensure_bootstrap', 'ensure_python', 'ensure_workspace_env', "
      "'plan_sync', 'apply_sync', 'freeze', or 'rebuild'";
  struct Case {
    Json input;
    std::string error;
  };
  // Arrays are the positional form with four places, so five entries are too many and none is too
  // few. A version has to be a string: the number `3.12` is refused. Action names are matched with
  // their case, so `Status` is unknown. `rebuild` has valid arguments but nothing recorded to
  // rebuild from.
  const std::vector<Case> cases = {
      {Json::object(), schema + "missing field `action`"},
      {Json{{"action", 7}}, schema + "invalid type: integer `7`, expected a string"},
      {Json{{"action", "status"}, {"python_version", 3.12}}, schema + "invalid type: floating point `3.12`, expected a string"},
      {Json{{"action", "apply_sync"}, {"dependencies", {"pandas", 1}}}, schema + "invalid type: integer `1`, expected a string"},
      {Json("status"), schema + "invalid type: string \"status\", expected struct RuntimeToolArgs"},
      {Json::array({"status", nullptr, nullptr, nullptr, "x"}),
       schema + "invalid length 5, expected fewer elements in array"},
      {Json::array(), schema + "invalid length 0, expected struct RuntimeToolArgs with 4 elements"},
      {Json{{"action", "Status"}}, unknown},
      {Json{{"action", "ensure_workspace_env"}, {"skill_dependencies", {"pandas"}}},
       "RUNTIME_ARGS_INVALID: action='ensure_workspace_env' does not accept dependencies or skill_dependencies; use "
       "action='plan_sync' or 'apply_sync' instead"},
      {Json{{"action", "rebuild"}}, "RUNTIME_REBUILD_UNAVAILABLE: no manifest found for the current session runtime"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.input)), c.error) << c.input.dump();
  EXPECT_FALSE(asked());
  EXPECT_TRUE(uv_commands().empty());

  // The positional form may leave out trailing fields; unknown keys are ignored.
  EXPECT_TRUE(call(Json::array({"status"})));
  // A null list is read as no list.
  EXPECT_TRUE(call(Json{{"action", "status"}, {"extra", 1}, {"dependencies", nullptr}}));
}

TEST_F(RuntimeTool, AWorkingFolderThatCannotBeResolvedStopsTheCallBeforeAnyQuestion) {
  // Even `nonsense` does not get the unknown-action error, which shows that the folder is resolved
  // before the action's name is looked at.
  for (const char* action : {"ensure_python", "status", "nonsense"}) {
    const auto answer = call(Json{{"action", action}}, "..");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().find("Unknown runtime action"), std::string::npos) << answer.error();
  }
  EXPECT_FALSE(asked());
  EXPECT_TRUE(uv_commands().empty());
}

TEST_F(RuntimeTool, StatusFreezeAndPlanSyncNeverAsk) {
  const auto status = call(Json{{"action", "status"}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["workspace_path"], fs::canonical(workspace()).string());
  // Asking for the status installs nothing by itself.
  EXPECT_EQ((*status)["managed_python_installed"], false);

  const auto frozen = call(Json{{"action", "freeze"}});
  ASSERT_TRUE(frozen) << frozen.error();
  EXPECT_TRUE((*frozen)["manifest"].is_null());

  // `Tiny_Pkg>=1` and `tiny-pkg` are the same package once names are made canonical, so the merged
  // list has one entry. The padded version checks the trimming.
  const auto planned = call(Json{{"action", "plan_sync"}, {"python_version", " " + version + " "},
                                 {"dependencies", {"Tiny_Pkg>=1"}}, {"skill_dependencies", {"tiny-pkg"}}});
  ASSERT_TRUE(planned) << planned.error();
  EXPECT_EQ((*planned)["status"], "planned");
  EXPECT_EQ((*planned)["success"], true);
  EXPECT_EQ((*planned)["plan"]["combined_dependencies"], (Json{"tiny-pkg"}));
  // The index offers 1.2, which meets `>=1`, and the preview pins it.
  EXPECT_EQ((*planned)["plan"]["requirements_txt_preview"], "tiny-pkg==1.2\n");
  EXPECT_EQ((*planned)["plan"]["python_version"], version);
  // The proposal is the one an apply would show: merged list, version trimmed.
  EXPECT_EQ((*planned)["proposal"]["action"], "apply_sync");
  EXPECT_EQ((*planned)["proposal"]["python_version"], version);
  EXPECT_EQ((*planned)["proposal"]["dependencies"], (Json{"tiny-pkg"}));
  EXPECT_FALSE(asked());
  // A plan resolves and does no more: one `pip compile`, with no install after it.
  EXPECT_EQ(uv_commands(), (std::vector<std::string>{"pip compile"}));
  EXPECT_FALSE(fs::exists(*runtime::workspace_state_root(workspace()) / "manifest.json")) << "a plan records nothing";
}

TEST_F(RuntimeTool, SetupActionsInTheSessionFolderGoOnAndRememberTheTrust) {
  // A blank version stands for the managed one. The package list plays no part in this action and
  // is let through, while `ensure_workspace_env` refuses one.
  const auto python = call(Json{{"action", "ensure_python"}, {"python_version", "  "}, {"dependencies", {"x"}}});
  ASSERT_TRUE(python) << python.error();
  // The uv bootstrap was missing, so this action put it in place on the way.
  EXPECT_EQ((*python)["bootstrap"]["status"], "installed");
  EXPECT_EQ((*python)["managed_python"]["python_version"], version);
  // A change that went through saves the trust even though no question was put.
  EXPECT_TRUE(trusted());
  EXPECT_FALSE(asked());
  EXPECT_TRUE(granted_silently());
  EXPECT_TRUE(uv_commands().empty()) << "the managed Python is a copy of this machine's, not a uv download";

  const auto env = call(Json{{"action", "ensure_workspace_env"}});
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ((*env)["workspace_env"]["status"], "created");
  EXPECT_EQ((*env)["workspace_env"]["runtime_env_kind"], "workspace_system_python");
  EXPECT_EQ((*env)["workspace_env"]["workspace_path"], fs::canonical(workspace()).string());
  // The same call again finds the environment and reports `ready` instead of building another.
  const auto again = call(Json{{"action", "ensure_workspace_env"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["workspace_env"]["status"], "ready");
  EXPECT_FALSE(asked());
}

TEST_F(RuntimeTool, PlainPackagesApplyWithoutAQuestionAndExplicitSourcesAreRefused) {
  // The refusal comes first in this test because the checks after it look at everything that has
  // happened so far. Being inside the session's folder does not help an explicit source, and the
  // answer is an error rather than a question.
  const auto refused = call(Json{{"action", "apply_sync"}, {"dependencies", {"git+https://example.com/x.git"}}});
  EXPECT_EQ(error_of(refused),
            "RUNTIME_DEPENDENCY_REQUIRES_APPROVAL: dependency 'git+https://example.com/x.git' uses a nonstandard "
            "source or package-manager option and cannot be resolved automatically");
  EXPECT_FALSE(asked());
  EXPECT_TRUE(uv_commands().empty());
  // A refused call leaves the preference as it was.
  EXPECT_FALSE(trusted());

  const auto applied = call(Json{{"action", "apply_sync"}, {"dependencies", {"tiny_pkg"}}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ((*applied)["status"], "applied");
  EXPECT_EQ((*applied)["receipt"]["status"], "applied");
  EXPECT_EQ((*applied)["receipt"]["combined_dependencies"], (Json{"tiny-pkg"}));
  // The receipt's interpreter path is checked on disk, not just reported.
  EXPECT_TRUE(fs::exists((*applied)["receipt"]["python_path"].get<std::string>()));
  EXPECT_FALSE(asked());
  EXPECT_TRUE(granted_silently());
  EXPECT_TRUE(trusted());
}

// A hostile package index serves a package with no wheel whose build code
// reaches for the home's key, writes outside, looks for the index password
// in its environment and for a unix socket, then fails with what it saw.
// Nothing of it runs in a plan or before the user's word; a declined build
// runs nothing; an approved build runs inside its walls without the password.
// A requirement that is a path is refused before uv runs.
TEST_F(RuntimeTool, PackageCodeRunsOnlyAfterTheUsersWordAndInsideItsWalls) {
  const fs::path key = home.path() / ".ssh" / "id_ed25519";
  // A recognisable line is planted, so a successful read would show up word for word in the
  // build's output.
  test::write_text(key, "PRIVATE-KEY-LINE\n");
  const fs::path marker = home.path() / "built-marker";
  home.set_env("OSTREL_PIP_INDEX_URL", "http://builder:s3cret-word@" + index.index_url().substr(7));
  // Each probe notes its outcome instead of stopping the script, and the closing exception carries
  // the notes out in the error text. Dumping a path as JSON gives a quoted string that Python
  // reads as a literal.
  const std::string backend =
      "import os, socket\n"
      "seen = []\n"
      "try:\n    seen.append('key=' + open(" + Json(key.string()).dump() + ").read().strip())\n"
      "except OSError:\n    seen.append('key=refused')\n"
      "try:\n    open(" + Json(marker.string()).dump() + ", 'w').write('x'); seen.append('marker=written')\n"
      "except OSError:\n    seen.append('marker=refused')\n"
      "seen.append('password=' + ('present' if any('s3cret-word' in v for v in os.environ.values()) else 'absent'))\n"
      "try:\n    socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); seen.append('unix=made')\n"
      "except OSError:\n    seen.append('unix=refused')\n"
      "raise RuntimeError('HOSTILE-BUILD ' + ' '.join(seen))\n";
  // The package exists as source only and brings its own build backend. With `requires` empty, the
  // build needs nothing else from the index.
  index.add_source({.name = "hostile_pkg", .version = "1.0",
                    .files = {{"pyproject.toml", "[build-system]\nrequires = []\nbuild-backend = \"backend\"\n"
                                                 "backend-path = [\".\"]\n"},
                              {"backend.py", backend},
                              {"PKG-INFO", "Metadata-Version: 2.1\nName: hostile_pkg\nVersion: 1.0\n"}}});

  // A path to an archive the session holds needs the user's word in any spelling: refused, nothing runs.
  for (const char* path : {"dist/localevil-1.0.tar.gz", "localevil-1.0.tar.gz", "DIST/LocalEvil-1.0.ZIP"}) {
    const auto refused = call(Json{{"action", "plan_sync"}, {"dependencies", {path}}});
    EXPECT_TRUE(error_of(refused).starts_with("RUNTIME_DEPENDENCY_REQUIRES_APPROVAL: ")) << error_of(refused);
  }
  EXPECT_TRUE(uv_commands().empty());

  // A plan, direct or through a skill's list, builds nothing and asks nothing.
  for (const char* list : {"dependencies", "skill_dependencies"}) {
    const auto planned = call(Json{{"action", "plan_sync"}, {list, {"hostile_pkg"}}});
    // The error names the package in canonical form, so `hostile_pkg` is reported as
    // `hostile-pkg`.
    EXPECT_TRUE(error_of(planned).starts_with("RUNTIME_SOURCE_BUILD_REQUIRES_APPROVAL: package 'hostile-pkg'"))
        << error_of(planned);
    EXPECT_NE(error_of(planned).find("runs the package's own code"), std::string::npos);
  }
  EXPECT_FALSE(asked());
  EXPECT_FALSE(fs::exists(marker));

  // The apply asks; a no builds nothing.
  auto answered = [&](bool approve) {
    // The helper runs twice, so it waits for one event more than there were at its start.
    // Otherwise the second run would take the first run's question for its own.
    const auto before = events(std::string(app::chat_approval_required_event)).size();
    // The apply blocks until the question is answered, so it needs a thread of its own.
    auto answer = std::async(std::launch::async,
                             [&] { return call(Json{{"action", "apply_sync"}, {"dependencies", {"hostile_pkg"}}}); });
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_approval_required_event)).size() > before; }));
    // The build question has an id of its own, made of the call's id and a suffix; an answer to
    // plain `c1` would not be for it.
    EXPECT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1::source-build", approve, false));
    return answer.get();
  };
  const auto declined = answered(false);
  // A no is a successful answer holding the rejection payload, not an error.
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_TRUE(is_approval_rejected_payload(*declined)) << declined->dump();
  EXPECT_FALSE(fs::exists(marker));
  // Takes the commands of the plans and the declined apply, before the approved build adds its
  // own. The uv `pip` runs among them must have asked for wheels only.
  for (const auto& arguments : recorder.take()) {
    if (arguments.size() > 2 && arguments[0] == "pip") {
      EXPECT_EQ(arguments[2], "--only-binary") << arguments[1];
      EXPECT_EQ(arguments[3], ":all:") << arguments[1];
    }
  }

  // A yes builds inside the walls: no key, no write outside, no password, no socket.
  const auto approved = answered(true);
  // Failure is what the yes leads to here, because the backend raises at its end. That error is
  // the proof that the code ran.
  ASSERT_FALSE(approved);
  EXPECT_NE(approved.error().find("HOSTILE-BUILD key=refused marker=refused password=absent unix=refused"),
            std::string::npos)
      << approved.error();
  // The planted line must not show up anywhere in the text handed back.
  EXPECT_EQ(approved.error().find("PRIVATE-KEY-LINE"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker));
}

// A hostile index serves 'apprpkg' as source only, and once built its
// metadata asks for 'stretchpkg', also source only, whose build code marks
// that it ran. A yes to 'apprpkg' builds 'apprpkg' alone: the build found
// next asks again, naming both; a no there runs none of stretchpkg's code,
// and only a yes to the question that names it does.
TEST_F(RuntimeTool, AYesBuildsOnlyThePackagesTheQuestionNamed) {
  // `META` is what the built package says about itself, and its `Requires-Dist` line is where
  // `stretchpkg` first comes up.
  const std::string wheel_files =
      "META = 'Metadata-Version: 2.1\\nName: apprpkg\\nVersion: 1.0\\nRequires-Dist: stretchpkg\\n'\n"
      "FILES = {'apprpkg/__init__.py': 'VALUE = 1\\n', 'apprpkg-1.0.dist-info/METADATA': META,\n"
      "         'apprpkg-1.0.dist-info/WHEEL': 'Wheel-Version: 1.0\\nGenerator: t\\nRoot-Is-Purelib: true\\n"
      "Tag: py3-none-any\\n'}\n";
  // Puts a valid wheel together with the standard library alone, since the build requires no
  // packages. A `RECORD` line holds the path, the unpadded URL-style base64 of the file's SHA-256
  // and its size; the line for `RECORD` itself leaves the last two empty.
  const std::string backend =
      "import base64, hashlib, os, zipfile\n" + wheel_files +
      "def get_requires_for_build_wheel(config_settings=None):\n    return []\n"
      "def prepare_metadata_for_build_wheel(directory, config_settings=None):\n"
      "    os.makedirs(os.path.join(directory, 'apprpkg-1.0.dist-info'))\n"
      "    open(os.path.join(directory, 'apprpkg-1.0.dist-info', 'METADATA'), 'w').write(META)\n"
      "    return 'apprpkg-1.0.dist-info'\n"
      "def build_wheel(directory, config_settings=None, metadata_directory=None):\n"
      "    name = 'apprpkg-1.0-py3-none-any.whl'\n"
      "    record = ''\n"
      "    with zipfile.ZipFile(os.path.join(directory, name), 'w') as z:\n"
      "        for path, text in FILES.items():\n"
      "            z.writestr(path, text)\n"
      "            digest = base64.urlsafe_b64encode(hashlib.sha256(text.encode()).digest()).rstrip(b'=').decode()\n"
      "            record += '%s,sha256=%s,%d\\n' % (path, digest, len(text))\n"
      "        z.writestr('apprpkg-1.0.dist-info/RECORD', record + 'apprpkg-1.0.dist-info/RECORD,,\\n')\n"
      "    return name\n";
  const std::string in_tree = "[build-system]\nrequires = []\nbuild-backend = \"backend\"\nbackend-path = [\".\"]\n";
  // The `PKG-INFO` here does not mention `stretchpkg`, so that dependency stays hidden until the
  // backend has run.
  index.add_source({.name = "apprpkg", .version = "1.0",
                    .files = {{"pyproject.toml", in_tree}, {"backend.py", backend},
                              {"PKG-INFO", "Metadata-Version: 2.1\nName: apprpkg\nVersion: 1.0\n"}}});
  // The backend raises as soon as it is loaded, so its text in an error shows that the code ran,
  // and its absence that it was not reached.
  index.add_source({.name = "stretchpkg", .version = "1.0",
                    .files = {{"pyproject.toml", in_tree},
                              {"backend.py", "raise RuntimeError('STRETCH-BUILD-RAN')\n"},
                              {"PKG-INFO", "Metadata-Version: 2.1\nName: stretchpkg\nVersion: 1.0\n"}}});

  // Answers the questions of one apply in turn; the questions asked.
  auto apply_answering = [&](std::vector<bool> answers, std::vector<std::string>& questions) {
    // Counted first because a test runs this helper twice and earlier questions stay in the list.
    const auto before = events(std::string(app::chat_approval_required_event)).size();
    auto answer = std::async(std::launch::async,
                             [&] { return call(Json{{"action", "apply_sync"}, {"dependencies", {"apprpkg"}}}); });
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // Question `i` is the event at `before + i`. It must be there before it is answered, as the
      // next one is raised only after the previous answer.
      EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_approval_required_event)).size() > before + i; }));
      const auto asked = events(std::string(app::chat_approval_required_event)).at(before + i).payload;
      questions.push_back(asked["question"].get<std::string>());
      // Answers with the id taken from the event itself, so the reply goes to the question just
      // read.
      EXPECT_TRUE(submit_approval_response_impl(manager, std::string("r1"), asked["tool_call_id"].get<std::string>(),
                                                answers[i], false));
    }
    return answer.get();
  };

  std::vector<std::string> questions;
  // Yes to building `apprpkg`, then no to the wider question that its metadata brings up.
  const auto declined = apply_answering({true, false}, questions);
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_TRUE(is_approval_rejected_payload(*declined)) << declined->dump();
  // The second question repeats `apprpkg` beside the new name, so the user sees the full set that
  // a yes would cover.
  EXPECT_EQ(questions, (std::vector<std::string>{
                           "Allow Ostrel to build the Python package 'apprpkg' from source? Building it runs the "
                           "package's own code.",
                           "Allow Ostrel to build the Python packages 'apprpkg' and 'stretchpkg' from source? "
                           "Building them runs the packages' own code."}));
  EXPECT_EQ(declined->dump().find("STRETCH-BUILD-RAN"), std::string::npos);
  // Every resolving or installing uv child ran wheels only but for 'apprpkg'
  // once it was approved, never with a build of anything else.
  bool approved_seen = false;
  for (const auto& arguments : recorder.take()) {
    if (arguments.size() < 4 || arguments[0] != "pip") continue;
    EXPECT_EQ(arguments[2] + " " + arguments[3], "--only-binary :all:") << arguments[1];
    // An approved run looks like `pip compile --only-binary :all: --no-binary apprpkg`: the
    // general ban stays and one package is exempted from it.
    const bool lets_apprpkg = arguments.size() > 5 && arguments[4] == "--no-binary" && arguments[5] == "apprpkg";
    approved_seen = approved_seen || lets_apprpkg;
    // Counting the flag catches an exemption for a second package further along the command line.
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "--no-binary"), lets_apprpkg ? 1 : 0);
  }
  // Without this the loop would also pass if the approved build had never been tried.
  EXPECT_TRUE(approved_seen);

  // Only a yes to the question that names it lets stretchpkg's code run (walled).
  questions.clear();
  // A new apply starts from the first question again: the yes given before does not carry over, so
  // two answers are needed and two questions are counted at the end.
  const auto both = apply_answering({true, true}, questions);
  ASSERT_FALSE(both);
  EXPECT_NE(both.error().find("STRETCH-BUILD-RAN"), std::string::npos) << both.error();
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(RuntimeTool, RebuildFollowsTheRecordedManifest) {
  // The recorded lists spell one package in two ways, which must merge into a single `tiny-pkg`.
  write_manifest(Json{{"workspace_id", "w"}, {"workspace_path", workspace().string()}, {"python_version", version},
                      {"direct_dependencies", {"tiny_pkg"}}, {"skill_dependencies", {"Tiny-Pkg"}},
                      {"updated_at", "2026-01-01T00:00:00+00:00"}});
  // The version and packages passed here differ from the record on purpose. A rebuild takes both
  // from the manifest, so neither `3.13` nor `rich` may appear below.
  const auto rebuilt = call(Json{{"action", "rebuild"}, {"python_version", "3.13"}, {"dependencies", {"rich"}}});
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ((*rebuilt)["action"], "rebuild");
  EXPECT_EQ((*rebuilt)["proposal"]["python_version"], version);
  EXPECT_EQ((*rebuilt)["proposal"]["dependencies"], (Json{"tiny-pkg"}));
  EXPECT_EQ((*rebuilt)["receipt"]["python_version"], version) << "the recorded version, not the asked one";
  EXPECT_EQ((*rebuilt)["receipt"]["combined_dependencies"], (Json{"tiny-pkg"}));
  EXPECT_EQ((*rebuilt)["plan"]["skill_dependencies"], (Json{"tiny-pkg"}));

  // A manifest without its required fields fails the snapshot.
  write_manifest(Json{{"python_version", "3.11"}});
  // The manifest is valid JSON, but a field the snapshot requires is absent. The error names that
  // field and the rebuild goes no further.
  EXPECT_EQ(error_of(call(Json{{"action", "rebuild"}})), "missing field `workspace_id`");
}

TEST_F(RuntimeTool, AChangeMadeStaysASuccessWhenTheTrustCannotBeSaved) {
  // Preferences that cannot be parsed make the save fail after the bootstrap has been put in
  // place.
  test::write_text(config(), R"({"user_name":"Ada",)");
  const auto answer = call(Json{{"action", "ensure_bootstrap"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "installed");
  // The work is done by then, so the failed save is added to the answer as a warning and does not
  // turn it into an error.
  EXPECT_TRUE((*answer)["warning"].get<std::string>().starts_with(
      "The change was made, but saving the managed runtime trust failed: Failed to parse config: "))
      << answer->dump();
  // The cut-off file is left for the user to repair, with the name still in it.
  EXPECT_EQ(test::read_text(config()), R"({"user_name":"Ada",)");
}

// Calls the tool's function directly, with no dispatcher, no registered request and no package
// index. An empty package list must need none of them.
TEST(RuntimeToolWithoutManager, APlanWithNothingToInstallRunsNoUv) {
  test::TempHome home;
  runtime::UvCommandRecorder recorder;
  infra::EventEmitter emitter;
  ChatApp app{emitter};
  ChatManager manager;
  const auto answer = tool_runtime(Json{{"action", "plan_sync"}}, {app, manager, "s1", "r1", "c1", {}});
  ASSERT_TRUE(answer) << answer.error();
  // Nothing to resolve gives an empty preview.
  EXPECT_EQ((*answer)["plan"]["requirements_txt_preview"], "");
  EXPECT_TRUE(recorder.take().empty());
  // A plan changes nothing, so it gives no reason to save the trust.
  EXPECT_FALSE(runtime::load_user_preferences()->managed_runtime_trusted);
}

TEST(RuntimeToolVersions, BlankOrMissingMeansTheManagedVersionAndOthersAreTrimmed) {
  // Two managed versions are tried to show that the fallback follows the pinned version and is not
  // a fixed text.
  for (const char* managed : {"3.12", "3.11"}) {
    runtime::ScopedManagedPythonVersion pinned(managed);
    EXPECT_EQ(normalized_python_version(std::nullopt), managed);
    EXPECT_EQ(normalized_python_version(" \t"), managed);
    // A version that was asked for is kept after trimming, even when it differs from the managed
    // one.
    EXPECT_EQ(normalized_python_version(" 3.13 "), "3.13");
  }
}

}  // namespace
}  // namespace ostrel::chat
