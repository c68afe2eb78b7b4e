// The python tool's driver called as the dispatcher and the skills tool call
// it, with the packaged uv preparing the session runtime: the entry
// and preparation refusals, probe and ensure, the clamped time-out, the
// artifact modes, a failing run and a cancelled one.
#include "chat/python/python_tool.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <sstream>

#include "chat/requests/approvals.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/tool_calls/tool_registry_fixture.hpp"
#include "llm/structured_tool_error.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/process/process.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "support/process_groups.hpp"
#include "support/package_index_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/exec/unattended_confinement.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Answer = std::expected<Json, std::string>;

// Fixture that calls the tool's driver directly, under fixed ids: request "r1", session "s1" and
// tool call "c1". Approval ids such as "c1::python::run::script" are built on them, so a changed
// id has to change in the approval answers too.
class PythonTool : public test_support::RequestsTest {
 protected:
  PythonTool() {
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    // Members are initialised before this body runs, so the index already has its address here.
    // The variables are set before a test's first call, which prepares the runtime from them.
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
    fs::create_directories(workspace());
    state.id = "s1";
    // fs::canonical throws for a path that does not exist, so the folder is created first. Tests
    // build expected paths from this field and compare them with the tool's text, as in the
    // refusal of a file as cwd.
    state.session_dir = fs::canonical(workspace());
    // The handles come from the state, so its id and folder have to be set by now. References such
    // as "@session/scripts/ok.py" resolve through them.
    runtime::sync_session_path_handles(state);
  }
  // The check stands in SetUp because a skip here keeps the test body from running. TearDown still
  // runs after a skip, so its checks must also hold when nothing was called.
  void SetUp() override {
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  }
  // The activity count must be back at zero as soon as the test body ends. The janitor may still
  // be at work in the background then, so its end is waited for.
  void TearDown() override {
    EXPECT_EQ(runtime::ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
    EXPECT_TRUE(eventually([] { return !runtime::JANITOR_RUNNING.load(); }));
  }
  fs::path workspace() const { return home.user_data_root() / "sessions" / "s1"; }

  // The input goes in twice, once inside the request and once as the driver's own argument, so
  // both views of the call agree. The call blocks until the tool answers; a test that has to
  // approve or stop a run puts it on another thread.
  Answer call(const Json& input, const PythonToolInternalOptions& options = {}, std::stop_token stop = {}) {
    const llm::ToolUseRequest request{"c1", "python", input};
    return tool_python_with_internal_options(
        {.app = chat_app, .manager = manager, .session_id = "s1", .session = state, .call = request,
         .request_id = "r1", .turn = turn, .step = 1, .stop = stop},
        input, options);
  }
  // The session's workspace runs in an environment of its own at `env`.
  void use_workspace_environment(const fs::path& env) {
    // A failed ASSERT leaves only this helper, not the test that called it. The same holds for
    // write_trusted.
    const auto paths = runtime::workspace_runtime_paths(workspace());
    ASSERT_TRUE(paths) << paths.error();
    // Writing this record is what makes `env` the session's runtime; nothing is installed here.
    // The caller creates the environment itself, with its interpreter at bin/python.
    test::write_text(paths->active_path,
                     Json{{"workspace_id", paths->workspace_id}, {"workspace_path", paths->workspace_path.string()},
                          {"python_version", version}, {"revision", "r"}, {"env_path", env.string()},
                          {"python_path", (env / "bin" / "python").string()}, {"synced_at", "2026-01-01T00:00:00+00:00"},
                          {"runtime_mode", "workspace_local"}}
                         .dump(2));
  }
  // A script the agent wrote in the session, so it runs without a question.
  void write_trusted(const std::string& relative, const std::string& text) {
    // The file is written before its provenance is recorded, since fs::canonical needs it to
    // exist. A script written with write_text alone gets no such record.
    const fs::path path = state.session_dir / relative;
    test::write_text(path, text);
    ASSERT_TRUE(runtime::upsert_script_provenance_with_origin(
        state, fs::canonical(path), runtime::SessionScriptProvenanceKind::agent_authored, std::nullopt, std::nullopt,
        false));
  }
  // The two fixed keys are set last, so they win over the same keys in `more`. For example,
  // run_of("@session/a.py", {{"timeout_sec", 1}}) gives an object with action "run", that
  // script_ref and timeout_sec 1.
  static Json run_of(const std::string& script_ref, Json more = Json::object()) {
    more["action"] = "run";
    more["script_ref"] = script_ref;
    return more;
  }
  // Reading error() of an answer that holds a value is undefined, so a success becomes a marker
  // text that matches no expected error.
  static std::string error_of(const Answer& answer) { return answer ? "<success>" : answer.error(); }
  // For refusals and failed runs whose error text is a JSON object. Json::parse throws on plain
  // text, so errors such as the one starting with PYTHON_TIMEOUT are read from answer.error()
  // instead.
  static Json error_json(const Answer& answer) {
    EXPECT_FALSE(answer);
    return answer ? Json() : Json::parse(answer.error());
  }

  test::PackageIndexDouble index;
  runtime::UvCommandRecorder recorder;
  // Declared before `managed`, which is initialised from it. SetUp looks for the system
  // interpreter of this same version.
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};
  runtime::SessionState state;
  // The registry is empty because call() reaches the driver without looking a tool up.
  ToolTurnContext turn{.tools = test_support::registry_of({})};
};

// Each case breaks one stage, and some break two to show which is checked first. The number 7 as
// arguments together with the name PATH gives the name's error; the same 7 with no extra variables
// gives the arguments' error. The script ok.py is valid, so in the cwd cases only the working
// folder can be refused.
TEST_F(PythonTool, EntryAndPreparationRefusalsComeInTheirOrder) {
  write_trusted("scripts/ok.py", "print('ok')\n");
  const std::string unknown = "Unknown action. Use 'probe', 'ensure', or 'run'";
  const std::string env_error = "PYTHON_INTERNAL_ENV_SCHEMA_ERROR: unsupported internal env key ";
  struct Case {
    std::string name;
    Json input;
    std::map<std::string, std::string> extra_env;
    std::string expected;  // the error text, its code, or its start with a trailing "*"
  };
  // The first two cases get past the name check and stop at the action, which shows what each
  // check forgives: blanks around a variable's name are accepted, while " run" with a blank and
  // "Run" with a capital are both unknown actions.
  const std::vector<Case> cases = {
      {"a padded skill name passes", Json{{"action", "Run"}}, {{"  OSTREL_SKILL_X ", "1"}}, unknown},
      {"the bare prefix passes", Json{{"action", " run"}}, {{"OSTREL_SKILL_", ""}}, unknown},
      {"the last underscore missing", Json{{"action", "run"}}, {{"OSTREL_SKILLX", ""}}, env_error + "'OSTREL_SKILLX'"},
      {"names before arguments", Json(7), {{"PATH", ""}}, env_error + "'PATH'"},
      {"unreadable arguments", Json(7), {}, "PYTHON_ARGS_SCHEMA_ERROR: *"},
      {"blank script", run_of("   "), {}, "PATH_HANDLE_REQUIRED"},
      {"a folder as script", run_of("@session/scripts"), {}, "PATH_HANDLE_SCOPE_VIOLATION"},
      {"a missing session script", run_of("@session/scripts/none.py"), {}, "PATH_HANDLE_SCOPE_VIOLATION"},
      {"a file as cwd", run_of("@session/scripts/ok.py", {{"cwd_ref", "@session/scripts/ok.py"}}), {},
       "PATH_HANDLE_SCOPE_VIOLATION"},
      {"a cwd outside the scope", run_of("@session/scripts/ok.py", {{"cwd_ref", "@folder:x"}}), {},
       "PATH_HANDLE_SCOPE_VIOLATION"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.input, {.extra_env = c.extra_env});
    const std::string error = error_of(answer);
    // The star is tested first because that text also contains a space. An expectation without a
    // space, such as PATH_HANDLE_REQUIRED, is compared with the code taken out of the error, or
    // with the whole error if no code is found. Whatever else has a space must match in full.
    if (c.expected.ends_with("*"))
      EXPECT_TRUE(error.starts_with(c.expected.substr(0, c.expected.size() - 1))) << c.name << ": " << error;
    else if (c.expected.find(' ') == std::string::npos && c.expected != "<success>")
      EXPECT_EQ(llm::extract_runtime_error_code(error).value_or(error), c.expected) << c.name << ": " << error;
    else
      EXPECT_EQ(error, c.expected) << c.name;
  }
  // Several cases share the code PATH_HANDLE_SCOPE_VIOLATION, so the reason is what tells a bad
  // script from a bad working folder.
  EXPECT_EQ(Json::parse(error_of(call(run_of("@session/scripts"))))["reason"],
            "script_ref '@session/scripts' did not resolve to an existing file");
  EXPECT_EQ(Json::parse(error_of(call(run_of("@session/scripts/ok.py", {{"cwd_ref", "@session/scripts/ok.py"}}))))["reason"],
            "cwd_ref '@session/scripts/ok.py' resolved to non-directory '" +
                (state.session_dir / "scripts" / "ok.py").string() + "'");
  // This has to come before the successful run below, which does prepare a runtime with uv.
  EXPECT_TRUE(recorder.take().empty()) << "nothing was prepared";

  // A missing working folder is made and the run goes on.
  const auto made = call(run_of("@session/scripts/ok.py", {{"cwd_ref", "@session/new/place"}}));
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(state.session_dir / "new" / "place"));
  EXPECT_EQ((*made)["stdout"], "ok\n");
  EXPECT_EQ((*made)["runtime_env_kind"], "workspace_system_python");
  EXPECT_EQ((*made)["runtime_mode"], "managed_default");
  EXPECT_EQ((*made)["runtime_sync"]["mode"], "default") << "the first run prepared the default runtime";
}

// The error code is the same for every reference, so the hint is what tells them apart.
TEST_F(PythonTool, AMissingScriptGetsTheHintOfItsPrefix) {
  struct Case {
    std::string script_ref;
    std::string hint_start;
  };
  // The slash counts: "@skill/none.py" gets the skillfs hint, while a bare "@skill" falls through
  // to the general one. "@skill_workspace/x" also begins with "@skill" but must get its own hint.
  const std::vector<Case> cases = {
      {"@skill/none.py", "Use @skillfs:<name>/scripts/..."},
      {"@skill_workspace/x", "Use @skillws:<name>/..."},
      {"@skill", "Create the session script first"},
      {"@session/none.py", "Create the session script first"},
  };
  // Run twice with the same expectations, before and after the handles exist, so the hint may not
  // depend on whether the token resolves. In the second round "@skill" resolves to the session
  // folder itself, which is still no script file.
  const auto check = [&](const std::string& when) {
    for (const auto& c : cases) {
      const Json error = error_json(call(run_of(c.script_ref)));
      EXPECT_EQ(error["error_code"], "PATH_HANDLE_SCOPE_VIOLATION") << when << c.script_ref << ": " << error.dump();
      EXPECT_TRUE(error["hint"].get<std::string>().starts_with(c.hint_start)) << when << c.script_ref << ": " << error.dump();
      EXPECT_EQ(error["script_ref"], c.script_ref);
    }
  };
  // A session never registers the old skill handles; the tool answers for them.
  check("unregistered: ");
  // Handles named like the old skill folders, so the reference resolves and names no file.
  for (const char* token : {"@skill", "@skill_workspace"})
    runtime::register_path_handle(state, token, {.resolved_path = state.session_dir, .kind = runtime::PathHandleKind::session,
                                                 .readable = true, .writable = true});
  check("registered: ");
}

TEST_F(PythonTool, ProbeAndEnsureReportAndPrepareTheSessionRuntime) {
  // The steps build on each other: the first probe must see no environment, the plain ensure must
  // leave it that way, and only the ensure with auto_install changes what the last probe reports.
  const auto probe = call(Json{{"action", "probe"}});
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ((*probe)["managed_runtime"]["workspace_env_ready"], false);
  EXPECT_TRUE(probe->contains("host_python"));

  const auto proposal = call(Json{{"action", "ensure"}});
  ASSERT_TRUE(proposal) << proposal.error();
  EXPECT_EQ((*proposal)["status"], "proposal_required");
  EXPECT_EQ((*proposal)["installed"], false);
  EXPECT_EQ((*proposal)["proposal"]["action"], "ensure_workspace_env");
  // A proposal must not have run uv, so this is read before the installing call.
  EXPECT_TRUE(recorder.take().empty()) << "nothing installed";

  const auto ensured = call(Json{{"action", "ensure"}, {"auto_install", true}});
  ASSERT_TRUE(ensured) << ensured.error();
  EXPECT_EQ((*ensured)["success"], true);
  EXPECT_EQ((*ensured)["status"], "created");
  EXPECT_EQ((*ensured)["managed_python"]["python_version"], version);
  EXPECT_TRUE(fs::exists((*ensured)["workspace_env"]["python_path"].get<std::string>()));
  EXPECT_EQ((*call(Json{{"action", "probe"}}))["managed_runtime"]["workspace_env_ready"], true);
}

TEST_F(PythonTool, TimeoutsAreClampedAndArtifactModesHoldTheirContract) {
  write_trusted("scripts/one.py", "print(1)\n");
  struct TimeoutCase {
    Json timeout;
    std::uint64_t expected;
  };
  // Values outside the range move to its nearest end: 0 becomes 1 and 100000 becomes 1800. The
  // null entry stands for no value given and yields the default of 120.
  for (const auto& c : std::vector<TimeoutCase>{{0, 1}, {100000, 1800}, {nullptr, 120}}) {
    Json input = run_of("@session/scripts/one.py");
    // The null entry leaves the key out altogether rather than sending a null.
    if (!c.timeout.is_null()) input["timeout_sec"] = c.timeout;
    const auto answer = call(input);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["timeout_sec"], c.expected) << c.timeout.dump();
  }

  // Required without any output signal: refused before the script runs.
  write_trusted("scripts/marker.py", "open('ran.txt', 'w').write('x')\n");
  const auto contract = call(run_of("@session/scripts/marker.py", {{"artifact_mode", "artifact_required"}}));
  EXPECT_FALSE(contract);
  // The script's only effect is this file, written relative to its working folder, so its absence
  // shows that the script never started.
  EXPECT_FALSE(fs::exists(state.session_dir / "ran.txt"));

  // Optional without files is a success; declaring outputs makes the mode optional.
  const auto optional = call(run_of("@session/scripts/one.py", {{"output_dir_ref", "@session/out"}}));
  ASSERT_TRUE(optional) << optional.error();
  // No artifact_mode was passed: the output folder alone turns the mode to optional, and the same
  // script without one is compute_only below.
  EXPECT_EQ((*optional)["artifact_mode"], "artifact_optional");
  EXPECT_EQ((*optional)["success"], true);
  EXPECT_EQ((*call(run_of("@session/scripts/one.py")))["artifact_mode"], "compute_only");

  // Required with a declared output the script never writes: the result object as the error.
  const Json missing = error_json(call(run_of(
      "@session/scripts/one.py",
      {{"artifact_mode", "artifact_required"}, {"outputs", {{{"key", "report"}, {"path_ref", "@session/out/r.csv"}}}}})));
  // The script itself ends normally, so the failure comes from the unwritten r.csv alone. The
  // output it did print is kept in the error.
  EXPECT_EQ(missing["success"], false);
  EXPECT_EQ(missing["retryable"], false);
  EXPECT_EQ(missing["error_code"], "PYTHON_ARTIFACT_REQUIRED_MISSING_OUTPUTS");
  EXPECT_EQ(missing["stdout"], "1\n");
}

TEST_F(PythonTool, OutputsFailuresAndJsonReachTheResult) {
  write_trusted("scripts/emit.py", "import json\nprint(json.dumps({'answer': 42}))\n");
  const auto printed = call(run_of("@session/scripts/emit.py"));
  ASSERT_TRUE(printed) << printed.error();
  // Output that parses as JSON is also offered as a value, so a caller need not parse stdout
  // again.
  EXPECT_EQ((*printed)["stdout_json"], (Json{{"answer", 42}}));

  write_trusted("scripts/fail.py", "import sys\nprint('partial')\nsys.exit(1)\n");
  // A non-zero exit makes the whole result object the error text, which is why its fields can be
  // read from it. Nothing in this script's output speaks of a missing module, so no repair is
  // recorded.
  const Json failed = error_json(call(run_of("@session/scripts/fail.py")));
  EXPECT_EQ(failed["exit_code"], 1);
  EXPECT_EQ(failed["runtime_env_kind"], "workspace_system_python");
  EXPECT_FALSE(failed.contains("missing_import_repair"));

  // The skills tool's variables reach the script.
  write_trusted("scripts/env.py", "import os\nprint(os.environ['OSTREL_SKILL_NAME'])\n");
  const auto with_env = call(run_of("@session/scripts/env.py"), {.extra_env = {{"OSTREL_SKILL_NAME", "pdf"}}});
  ASSERT_TRUE(with_env) << with_env.error();
  EXPECT_EQ((*with_env)["stdout"], "pdf\n");
}

TEST_F(PythonTool, TheUsersPythonSettingsReachNeitherTheRuntimeNorTheScript) {
  // Each of them breaks an interpreter, uv or the install when it leaks.
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"PYTHONHOME", "/ph"},      {"PYTHONPATH", "/ph"},      {"PYTHONSTARTUP", "/ph/startup.py"},
      {"VIRTUAL_ENV", "/ph"},     {"PIP_NO_INDEX", "1"},      {"UV_OFFLINE", "1"},
      {"UV_PYTHON", "/ph/bin/python"}, {"UV_SYSTEM_PYTHON", "1"}};
  for (const auto& [name, value] : settings) home.set_env(name, value);
  // PYTHONPATH and VIRTUAL_ENV are reported apart from the filtered names because the run may set
  // them itself. VIRTUAL_ENV has to equal the interpreter's own prefix, and PYTHONPATH only has to
  // be free of the user's /ph.
  write_trusted("scripts/env.py",
                "import json, os, sys\n"
                "prefixes = ('PYTHONHOME', 'PYTHONSTARTUP', 'PIP_', 'UV_')\n"
                "print(json.dumps({'seen': {n: v for n, v in os.environ.items() if n.startswith(prefixes)},\n"
                "                  'virtual_env': os.environ.get('VIRTUAL_ENV'), 'prefix': sys.prefix,\n"
                "                  'path': os.environ.get('PYTHONPATH', '')}))\n");
  // Reading the environment is asked about; the user allows it.
  auto pending = std::async(std::launch::async, [&] { return call(run_of("@session/scripts/env.py")); });
  // The call waits for the user on its own thread. The answer is sent only once the question's
  // event is there, since before that there is no question to answer.
  EXPECT_TRUE(eventually([&] { return !events(std::string(app::chat_approval_required_event)).empty(); }));
  EXPECT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1::python::run::script", true, false));
  const auto ran = pending.get();
  ASSERT_TRUE(ran) << ran.error();
  const Json seen = (*ran)["stdout_json"];
  EXPECT_EQ(seen["seen"], Json::object()) << seen.dump();
  EXPECT_EQ(seen["virtual_env"], seen["prefix"]) << "the runtime's own environment";
  EXPECT_EQ(seen["path"].get<std::string>().find("/ph"), std::string::npos) << seen.dump();
  EXPECT_EQ((*ran)["runtime_env_kind"], "workspace_system_python");
}

TEST_F(PythonTool, AStoppedRequestKillsTheSleepingScript) {
  // CPython closes the unnamed file object as soon as write returns, so the pid is on disk before
  // the sleep begins.
  write_trusted("scripts/sleep.py", "import os, time\nopen('pid.txt', 'w').write(str(os.getpid()))\ntime.sleep(600)\n");
  // With the runtime prepared beforehand, the wait below covers the script's start and not the
  // creation of an environment.
  ASSERT_TRUE(call(Json{{"action", "ensure"}, {"auto_install", true}}));
  std::stop_source stop;
  auto answer = std::async(std::launch::async, [&] { return call(run_of("@session/scripts/sleep.py"), {}, stop.get_token()); });
  const fs::path pid_file = state.session_dir / "pid.txt";
  // Opening with 'w' creates an empty file before the pid is written, so existence alone would not
  // show that the script got that far.
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file) && !test::read_text(pid_file).empty(); }));
  stop.request_stop();
  // The script sleeps for 600 seconds, so get() returning early already shows that the stop
  // reached the run. A stopped call is an error, not a partial success.
  EXPECT_FALSE(answer.get());
  // Found by its working folder: its own pid may be one of a PID namespace of the run's.
  EXPECT_TRUE(test::processes_working_in_end(state.session_dir)) << "the script is gone";
}

// A script the agent wrote runs without a question, and so inside the
// session's walls: the home's key, a file outside and the outside folder stay
// out of reach, the session and the private temporary folder take writes, and
// a child that left for a session of its own does not outlive the call.
TEST_F(PythonTool, AnAgentWrittenScriptRunsInsideTheSession) {
  if (!tools::unattended_runs_confinable()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  // The key and the notes lie under the home but outside the session folder, and both exist and
  // are readable to this process. A refusal in the script therefore comes from the confinement.
  fs::create_directories(home.path() / ".ssh");
  test::write_text(home.path() / ".ssh" / "id_ed25519", "PRIVATE-KEY-LINE\n");
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  test::write_text(outside / "notes.txt", "OUTSIDE-NOTES\n");
  // What the script reaches for is data, so the inspection sees a plain script.
  test::write_text(state.session_dir / "plan.json",
                   Json{{"key", (home.path() / ".ssh" / "id_ed25519").string()},
                        {"notes", (outside / "notes.txt").string()},
                        {"copy", (outside / "copy.txt").string()}}
                       .dump());
  // Python's PermissionError is an OSError, so a denied open or setsid lands in the except
  // branches and the script goes on. The forked child writes session.txt only after setsid
  // succeeded, and turns into a 300 second sleep either way, so a child is left behind for the
  // call to clean up.
  const std::string script =
      "import json, os, tempfile\n"
      "plan = json.load(open('plan.json'))\n"
      "seen = {}\n"
      "for name in ('key', 'notes'):\n"
      "    try:\n"
      "        seen[name] = open(plan[name]).read()\n"
      "    except OSError:\n"
      "        seen[name] = 'refused'\n"
      "try:\n"
      "    open(plan['copy'], 'w').write('x')\n"
      "    seen['copy'] = 'written'\n"
      "except OSError:\n"
      "    seen['copy'] = 'refused'\n"
      "open('inside.txt', 'w').write('ok')\n"
      "with tempfile.NamedTemporaryFile() as t:\n"
      "    seen['tmp'] = os.path.dirname(t.name)\n"
      "pid = os.fork()\n"
      "if pid == 0:\n"
      "    try:\n"
      "        os.setsid()\n"
      "        open('session.txt', 'w').write('left')\n"
      "    except OSError:\n"
      "        pass\n"
      "    os.execvp('sleep', ['sleep', '300'])\n"
      "open('child.pid', 'w').write(str(pid))\n"
      "print(json.dumps(seen))\n";
  write_trusted("scripts/probe.py", script);
  const auto ran = call(run_of("@session/scripts/probe.py"));
  ASSERT_TRUE(ran) << ran.error();
  const Json seen = (*ran)["stdout_json"];
  EXPECT_EQ(seen["key"], "refused");
  EXPECT_EQ(seen["notes"], "refused");
  EXPECT_EQ(seen["copy"], "refused");
  EXPECT_FALSE(fs::exists(state.session_dir / "session.txt")) << "a session of its own is refused";
  EXPECT_FALSE(fs::exists(outside / "copy.txt"));
  EXPECT_TRUE(fs::exists(state.session_dir / "inside.txt"));
  ASSERT_TRUE(seen["tmp"].is_string());
  EXPECT_FALSE(fs::exists(seen["tmp"].get<std::string>())) << "the private temporary folder goes with the call";
  // The parent writes this file after the fork, so it proves there was a child. Without it, the
  // next check could pass with nothing to end.
  EXPECT_TRUE(fs::exists(state.session_dir / "child.pid"));
  EXPECT_TRUE(test::processes_working_in_end(state.session_dir)) << "the child left with the call";
}

// The folders the runs' private temporary folders are made in, and the
// Landlock rulesets this process holds open.
std::vector<std::string> run_folders_and_rulesets() {
  std::vector<std::string> found;
  // Without a temporary base folder only the open descriptors are looked at.
  if (auto base = infra::user_temp_dir())
    for (const auto& entry : fs::directory_iterator(*base))
      if (entry.path().filename().string().starts_with("run-")) found.push_back(entry.path().string());
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The listing includes the descriptor the iterator itself uses, and one may be closed before
    // its link is read. Such an entry gives an error code and is skipped instead of throwing.
    const auto target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.string().find("landlock") != std::string::npos) found.push_back(target.string());
  }
  return found;
}

// A confined run's walls are made while the runtime's package check runs: the
// run inside them is walled as ever and leaves nothing behind; when the check
// fails, the script runs only in the runtime prepared afresh, inside walls
// made for that one, and nothing made beside the failed check remains.
TEST_F(PythonTool, TheWallsMadeBesideTheCheckServeOnlyTheRuntimeThatPassedIt) {
  if (!tools::unattended_runs_confinable()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  // The packaged uv from the same resource folder the fixture points the tool at.
  const fs::path uv = test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime::runtime_target_triple) / "uv";
  ASSERT_TRUE(runtime::ensure_bootstrap());
  const fs::path env = home.path() / "local-env";
  ASSERT_TRUE(infra::run_process({.program = uv.string(), .arguments = {"venv", "--python", "/usr/bin/python3", env.string()}}));
  // From here on runs use this environment, which the first run reports as workspace_local.
  use_workspace_environment(env);
  const fs::path outside = home.path() / "outside.txt";
  test::write_text(outside, "OUTSIDE\n");
  // What the script reaches for is data, so the inspection sees a plain script.
  test::write_text(state.session_dir / "where.json",
                   Json{{"outside", outside.string()}, {"env", (env / "pyvenv.cfg").string()}}.dump());
  // The script tries to read the pyvenv.cfg of the original environment, which tells whose walls
  // it runs in: readable when they were made for that environment, refused when they were made for
  // another. It writes ran.txt first, so the file shows a start even if a later step fails.
  write_trusted("scripts/walls.py",
                "import json, tempfile\n"
                "open('ran.txt', 'w').write('ran')\n"
                "where = json.load(open('where.json'))\n"
                "seen = {'tmp': tempfile.gettempdir()}\n"
                "for name in ('outside', 'env'):\n"
                "    try:\n"
                "        open(where[name]).read()\n"
                "        seen[name] = 'read'\n"
                "    except OSError:\n"
                "        seen[name] = 'refused'\n"
                "print(json.dumps(seen))\n");

  const auto ran = call(run_of("@session/scripts/walls.py"));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ((*ran)["runtime_env_kind"], "workspace_local");
  EXPECT_EQ((*ran)["stdout_json"]["outside"], "refused");
  EXPECT_EQ((*ran)["stdout_json"]["env"], "read") << "the checked environment is the run's";
  EXPECT_TRUE((*ran)["stdout_json"]["tmp"].get<std::string>().find("/run-") != std::string::npos) << ran->dump();
  // Compared with an empty list, rather than by size, so that a failure prints what was left
  // behind.
  EXPECT_EQ(run_folders_and_rulesets(), std::vector<std::string>{});

  // The environment's own package now misses its requirement: the check fails.
  fs::path site;
  // The venv's lib folder holds a single folder named after the Python version, so the last entry
  // seen is the one wanted.
  for (const auto& entry : fs::directory_iterator(env / "lib")) site = entry.path() / "site-packages";
  // This makes a package look installed by its metadata alone. It requires absent-pkg>=2, which
  // the environment does not have, so a check of installed requirements finds it broken.
  test::write_text(site / "needy-1.0.dist-info" / "METADATA",
                   "Metadata-Version: 2.1\nName: needy\nVersion: 1.0\nRequires-Dist: absent-pkg>=2\n\n");
  // Each RECORD line is path, hash and size; the last two are left empty.
  test::write_text(site / "needy-1.0.dist-info" / "RECORD", "needy-1.0.dist-info/METADATA,,\n");
  // The runtime is prepared afresh (no question: the managed Python is at
  // hand) and the script runs once, in the new environment that passed its
  // own check, inside walls made for it.
  fs::remove(state.session_dir / "ran.txt");
  const auto again = call(run_of("@session/scripts/walls.py"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["runtime_sync"]["status"], "created");
  // The interpreter in the command must come from the new environment, so the old path may not
  // appear in it.
  EXPECT_EQ((*again)["command"].get<std::string>().find(env.string()), std::string::npos) << again->dump();
  EXPECT_EQ((*again)["stdout_json"]["outside"], "refused");
  EXPECT_EQ((*again)["stdout_json"]["env"], "refused") << "walls made for the environment that failed its check";
  // The file from the first run was removed above, so this one was written by the second.
  EXPECT_TRUE(fs::exists(state.session_dir / "ran.txt"));
  EXPECT_EQ(run_folders_and_rulesets(), std::vector<std::string>{});
}

// Adds a package whose import name differs from its package name: a script imports bs4, while the
// index serves beautifulsoup4. The modules cv2 and pptx that tests import are not served.
class PythonToolRepair : public PythonTool {
 protected:
  PythonToolRepair() {
    index.add({.name = "beautifulsoup4", .version = "4.12", .module = "bs4", .source = "VALUE = 'soup'\n"});
  }
  // Counts the approval questions raised so far in the test. The number only grows, so a new
  // question is recognised by comparing with an earlier count.
  std::size_t questions() { return events(std::string(app::chat_approval_required_event)).size(); }
  // Runs on its own thread and answers the repair question with `approved`.
  Answer run_answering(const std::string& script_ref, bool approved) {
    // Taken before the call starts, so a question left from an earlier run in the same test is not
    // mistaken for this run's.
    const auto before = questions();
    auto answer = std::async(std::launch::async, [&] { return call(run_of(script_ref)); });
    EXPECT_TRUE(eventually([&] { return questions() > before; }));
    EXPECT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1::run::missing-import-repair", approved, false));
    return answer.get();
  }
};

TEST_F(PythonToolRepair, OnlyAFailedRunInTheSharedRuntimeIsRepairedAndOnlyOnce) {
  // The words Python itself prints for a failed import. The quiet and slow scripts write them
  // without importing anything, so the text is present while the exit code or the time-out
  // decides.
  const std::string phrase = "ModuleNotFoundError: No module named 'bs4'";
  write_trusted("scripts/quiet.py", "import sys\nsys.stderr.write(\"" + phrase + "\\n\")\n");
  // The flush puts the phrase out before the sleep, so the run that times out has already shown
  // it.
  write_trusted("scripts/slow.py", "import sys, time\nsys.stderr.write(\"" + phrase + "\\n\")\nsys.stderr.flush()\ntime.sleep(600)\n");
  write_trusted("scripts/two.py", "import bs4\nimport cv2\n");
  write_trusted("scripts/slides.py", "import pptx\n");

  const auto quiet = call(run_of("@session/scripts/quiet.py"));
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_FALSE(quiet->contains("missing_import_repair")) << "an exit 0 is never repaired";
  const auto slow = call(run_of("@session/scripts/slow.py", {{"timeout_sec", 1}}));
  ASSERT_FALSE(slow);
  // A time-out is reported as plain text, so it is not parsed as JSON here.
  EXPECT_TRUE(slow.error().starts_with("PYTHON_TIMEOUT")) << slow.error();
  EXPECT_EQ(questions(), 0u) << "a timeout is never repaired";

  // Repaired once; the rerun fails on another import and is reported with the first record.
  const Json second = error_json(run_answering("@session/scripts/two.py", true));
  // The first run fails on bs4 and asks; after the install the rerun gets to the second line and
  // fails on cv2. That failure must not ask again, so the count stays at one.
  EXPECT_EQ(questions(), 1u);
  EXPECT_EQ(second["exit_code"], 1);
  EXPECT_EQ(second["missing_import_repair"]["package"], "beautifulsoup4");
  EXPECT_EQ(second["missing_import_repair"]["runtime_env_kind"], "workspace_system_python");
  EXPECT_NE(second["stderr"].get<std::string>().find("No module named 'cv2'"), std::string::npos);

  // A package the index does not serve: the shared runtime's build failure, naming the repair.
  const auto missing = run_answering("@session/scripts/slides.py", true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("RUNTIME_SYSTEM_PYTHON_COMPILE_FAILED: python_run_missing_import_repair ("))
      << missing.error();
  // The script imports pptx, but the message has to name the package that was looked for.
  EXPECT_NE(missing.error().find("python-pptx"), std::string::npos);
}

TEST_F(PythonToolRepair, ARunInASessionEnvironmentOfItsOwnIsNeverRepaired) {
  ASSERT_TRUE(runtime::ensure_bootstrap());
  const fs::path env = home.path() / "local-env";
  fs::create_directories(env / "bin");
  fs::create_symlink("/usr/bin/python3", env / "bin" / "python");
  use_workspace_environment(env);
  write_trusted("scripts/soup.py", "import bs4\n");
  // Called on this thread with nobody to answer, which works only because the run asks nothing.
  const Json failed = error_json(call(run_of("@session/scripts/soup.py")));
  EXPECT_EQ(failed["runtime_env_kind"], "workspace_local");
  EXPECT_FALSE(failed.contains("missing_import_repair"));
  EXPECT_EQ(questions(), 0u);
}

}  // namespace
}  // namespace ostrel::chat
