// run_script in chat turns against the model double, with small Node and
// Python scripts in fixture skills run for real through the exec and python
// tools (the python runtime prepared by the packaged uv): the choice of the
// script, the environment and arguments a script sees, the failure a script
// reports, and the load fields on every result. Each result is read back as
// the turn stored it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "chat/exec/exec_tool.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/skills/skills_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/session_access.hpp"
#include "support/package_index_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Reports what the script saw as one JSON object on stdout, which the tool result offers as
// stdout_json. slice(2) drops the node binary and the script path, so argv holds only the skill's
// arguments. The file after "--out" is written to prove that the path passed in can be used as it
// is.
constexpr const char* kEnvScript = R"(const fs = require("fs");
const seen = {};
for (const [k, v] of Object.entries(process.env)) if (k.startsWith("OSTREL_SKILL_")) seen[k] = v;
const out = process.argv.indexOf("--out");
if (out > 0) fs.writeFileSync(process.argv[out + 1], "written");
console.log(JSON.stringify({ success: true, seen, argv: process.argv.slice(2), cwd: process.cwd() }));
)";

// Runs whole chat turns: the tests queue the model's answers, run one request and then read the
// tool results back from the session directory. The skills are created on disk before the turn
// starts.
class SkillRunScriptTurn : public test_support::TurnTest {
 protected:
  SkillRunScriptTurn() {
    auto definition = tools::tool_definition_from_json_text(
        test::read_text(test::source_dir() / "tests" / "chat" / "skills" / "skills_tool_fixture" / "skills.json"));
    register_skills_tool(*tool_handlers, *definition);
    // The skills tool hands Node scripts to the exec tool, so both must be registered for
    // run_script to work.
    register_exec_tool(*tool_handlers, std::make_shared<tools::ExecRuntimeState>());
    // A skill with one script needs no selection, while "duo" below has two and therefore does.
    skill("solo", {{"scripts/env.js", kEnvScript}});
    // a.js ends normally but prints success false with a two-line error, the case where only the
    // output tells that the script failed. b.py is there as the second choice and is not run by
    // these tests.
    skill("duo", {{"scripts/a.js", "console.log(JSON.stringify({success: false, error: 'boom\\nmore'}))"},
                  {"scripts/b.py", "print(1)"}});
    // The permission is tied to the request id "r1", the same id that appears in the names of the
    // stored results.
    remember_request_permission_mode(manager, "r1", app::ChatPermissionMode::full_access);
  }

  // Writes a skill whose directory and front matter share one name. The file paths are relative to
  // the skill's root, so scripts must be given with their "scripts/" prefix.
  void skill(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path dir = home.user_data_root() / "skills" / name;
    test::write_text(dir / "SKILL.md", "---\nname: " + name + "\ndescription: The " + name + " skill\n---\nBody\n");
    for (const auto& [path, text] : files) test::write_text(dir / path, text);
  }

  // The result of one call as the turn stored it: the value, or the error text parsed.
  Json stored_result(const std::string& call_id, std::uint32_t step) {
    const auto session = runtime::get_session_state(*manager.sessions, "s1").value();
    const fs::path file =
        session.session_dir / "tool_results" / ("tr_r1_" + std::to_string(step) + "_" + call_id) / "wire_result.json";
    const Json value = Json::parse(test::read_text(file));
    // Failures are stored as a string that holds JSON, so the string is parsed once more. Text
    // that is not JSON is returned unchanged, and a test's field checks then fail on it.
    if (value.is_string()) {
      if (auto parsed = infra::json_parse(value.get<std::string>())) return *parsed;
    }
    return value;
  }

  fs::path session_dir() { return runtime::get_session_state(*manager.sessions, "s1").value().session_dir; }
};

TEST_F(SkillRunScriptTurn, TheOnlyScriptRunsWithItsEnvironmentAndHandleArguments) {
  // The arguments mix handles with a path, a bare "@user" and a plain word, to show which of them
  // are rewritten. No script is named, because "solo" has only one.
  answer("", {{"c1", "skills",
               Json{{"action", "run_script"},
                    {"name", "solo"},
                    {"args", {"--out", "@session/result.json", "--input", "@session/in.txt", "@user", "plain"}},
                    {"cwd_ref", "  "},
                    {"output_refs", {"@session/declared.txt"}}}}});
  // An answer without a tool call ends the turn; each earlier answer with a call is followed by
  // another model request.
  answer("Done.");
  auto ran = run(request_saying("run it"));
  ASSERT_TRUE(ran) << ran.error();

  const Json result = stored_result("c1", 1);
  ASSERT_EQ(result["success"], true) << result.dump();
  const fs::path dir = session_dir();
  const Json& report = result["stdout_json"];
  // Only the "@session/" arguments become absolute paths. in.txt is never created, so resolving an
  // input does not require the file to exist, and "@user" and "plain" arrive unchanged.
  EXPECT_EQ(report["argv"], Json::array({"--out", (dir / "result.json").string(), "--input", (dir / "in.txt").string(), "@user",
                                         "plain"}));
  EXPECT_EQ(report["cwd"], (dir / "solo").string()) << "a blank cwd_ref runs in the skill workspace";
  EXPECT_EQ(report["seen"]["OSTREL_SKILL_NAME"], "solo");
  EXPECT_EQ(report["seen"]["OSTREL_SKILL_WORKSPACE_DIR"], (dir / "solo").string());
  // An environment variable can hold only text, so the list is itself encoded as JSON and needs
  // its own parse. Each entry pairs the handle with its resolved path.
  EXPECT_EQ(*infra::json_parse(report["seen"]["OSTREL_SKILL_OUTPUT_REFS_JSON"].get<std::string>()),
            Json::array({{{"handle", "@session/declared.txt"}, {"path", (dir / "declared.txt").string()}}}));
  EXPECT_EQ(test::read_text(dir / "result.json"), "written") << "--out resolved for writing";
  // The id is the file name without its extension, env.js giving "env"; the later tests select
  // scripts by such ids.
  EXPECT_EQ(result["script_id"], "env");
  EXPECT_EQ(result["runner"], "node");
  EXPECT_EQ(result["skill_load_message"],
            "Skill \"solo\" is loaded. Use @skillfs:solo for source files and @skillws:solo for this skill workspace.");
  EXPECT_EQ(result["handles"]["workspace_root"], "@skillws:solo");
  EXPECT_TRUE(runtime::get_session_state(*manager.sessions, "s1").value().skills.is_loaded("solo"))
      << "the run loaded the skill into the session";
}

// Five calls run in one turn, one in each step, and all but the third are refused before a script
// starts. The turn goes on after each failure, so the model can correct itself.
TEST_F(SkillRunScriptTurn, SelectionFailuresReportedFailuresAndPythonCarryTheLoadFields) {
  answer("", {{"c1", "skills", Json{{"action", "run_script"}, {"name", "duo"}}}});
  answer("", {{"c2", "skills", Json{{"action", "run_script"}, {"name", "solo"}, {"script_id", "nope"}}}});
  answer("", {{"c3", "skills",
               Json{{"action", "run_script"}, {"name", "duo"}, {"script_id", "a"}, {"script_ref", "scripts/b.py"}}}});
  answer("", {{"c4", "skills", Json{{"action", "run_script"}, {"name", "duo"}, {"script_ref", "scripts/missing.py"}}}});
  // The fifth answer carries the id "c6", so its result is looked up below with step 5 and not 6.
  answer("", {{"c6", "skills", Json{{"action", "run_script"}, {"name", "duo"}, {"script_ref", "../SKILL.md"}}}});
  answer("Done.");
  auto ran = run(request_saying("run them"));
  ASSERT_TRUE(ran) << ran.error();

  const Json required = stored_result("c1", 1);
  EXPECT_EQ(required["error_code"], "SKILL_SCRIPT_SELECTION_REQUIRED") << required.dump();
  EXPECT_EQ(required["valid_scripts"].size(), 2u);
  // The first 18 characters are enough to show that the load message is present even though no
  // script was chosen.
  EXPECT_EQ(required["skill_load_message"].get<std::string>().substr(0, 18), "Skill \"duo\" is loa");

  const Json unknown = stored_result("c2", 2);
  EXPECT_EQ(unknown["error_code"], "SKILL_SCRIPT_SELECTION_INVALID");
  // The refusal offers a corrected input, and as "solo" has a single script the suggestion can
  // only be "env".
  EXPECT_EQ(unknown["retry_input"]["script_id"], "env");

  const Json reported = stored_result("c3", 3);
  EXPECT_EQ(reported["script_id"], "a") << "the id wins over the reference";
  EXPECT_EQ(reported["error_code"], "SKILL_SCRIPT_SEMANTIC_FAILURE") << reported.dump();
  // The script's error was "boom", a line break and "more"; only the first line becomes the error
  // of the result.
  EXPECT_EQ(reported["error"], "boom");

  const Json missing = stored_result("c4", 4);
  EXPECT_EQ(missing["error_code"], "SKILL_SCRIPT_NOT_FOUND");
  // A reference without a handle is resolved against the skill's source directory, not against the
  // workspace in the session.
  EXPECT_EQ(missing["resolved_path"], (home.user_data_root() / "skills" / "duo" / "scripts" / "missing.py").string());

  const Json traversal = stored_result("c6", 5);
  EXPECT_EQ(traversal["error"],
            "SKILL_SCRIPT_REF_INVALID: script_ref must not contain traversal or absolute path components");
  EXPECT_EQ(traversal["tool_action"], "run_script");
}

// However long the id or reference the model sent, the error it reads back
// names the skill: the echoed value is cut, not the name after it.
TEST_F(SkillRunScriptTurn, AWrongLongIdOrReferenceStillNamesTheSkillToTheModel) {
  // Both values are far longer than the text around them, so cutting the finished message at its
  // end would lose the skill's name.
  const std::string long_id(300, 'x');
  // The handle is well formed but belongs to another skill, so it is refused for the mismatch
  // before the missing file could matter.
  const std::string foreign_ref = "@skillfs:other/scripts/" + std::string(300, 'y') + ".py";
  answer("", {{"c1", "skills", Json{{"action", "run_script"}, {"name", "duo"}, {"script_id", long_id}}}});
  answer("", {{"c2", "skills", Json{{"action", "run_script"}, {"name", "duo"}, {"script_ref", foreign_ref}}}});
  answer("Done.");
  auto ran = run(request_saying("run it"));
  ASSERT_TRUE(ran) << ran.error();

  // Two calls and the closing answer make three requests. The last one carries the whole exchange,
  // so both tool results can be read from its messages exactly as the model receives them.
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  const Json sent = Json::parse(requests.back().body);
  // Keyed by call id, so the checks do not depend on the order of the tool messages.
  std::map<std::string, std::string> errors;
  for (const auto& message : sent["messages"])
    if (message["role"] == "tool")
      errors[message["tool_call_id"].get<std::string>()] =
          Json::parse(message["content"].get<std::string>())["error"].get<std::string>();
  ASSERT_EQ(errors.size(), 2u);
  // Only the start and the end are compared, which leaves the exact length of the cut open while
  // still requiring the "..." and the skill's name after it.
  EXPECT_TRUE(errors["c1"].starts_with("Unknown script_id 'xxx")) << errors["c1"];
  EXPECT_TRUE(errors["c1"].ends_with("...' for skill 'duo'")) << errors["c1"];
  EXPECT_TRUE(errors["c2"].starts_with("SKILL_SCRIPT_REF_SKILL_MISMATCH: script_ref '@skillfs:other/")) << errors["c2"];
  EXPECT_TRUE(errors["c2"].ends_with("...' does not belong to skill 'duo'")) << errors["c2"];
  // The whole value is still in the stored result.
  EXPECT_EQ(stored_result("c1", 1)["requested_script_id"], long_id);
}

// The Python counterpart of the Node script above, with the same fields in its report.
// sys.argv[1:] drops only the script path, since Python does not list its interpreter there.
constexpr const char* kPythonEnvScript = R"(import json, os, sys
seen = {k: v for k, v in os.environ.items() if k.startswith("OSTREL_SKILL_")}
args = sys.argv[1:]
if "--out" in args:
    with open(args[args.index("--out") + 1], "w") as f:
        f.write("written")
print(json.dumps({"success": True, "seen": seen, "argv": args, "cwd": os.getcwd()}))
)";

// Keeps the tools, skills and permission of the base fixture and adds what a managed Python
// runtime needs: the built resources, a local package index and a pinned Python version.
class SkillRunPythonScriptTurn : public SkillRunScriptTurn {
 protected:
  SkillRunPythonScriptTurn() {
    // The variables are set before any turn runs, because the runtime is prepared during the first
    // Python run and must find them by then.
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    // The package index is a member, so it already exists when its address is read here, and
    // installs go to the local double instead of a public index.
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    // fails.py ends normally but reports success false, while crash.py prints nothing and exits
    // with code 3. The two cover a failure told by the output and one told by the process.
    skill("pyskill", {{"scripts/report.py", kPythonEnvScript},
                      {"scripts/fails.py", "import json\nprint(json.dumps({'success': False, 'error': 'bad input'}))\n"},
                      {"scripts/crash.py", "import sys\nsys.exit(3)\n"}});
  }
  void SetUp() override {
    // The test depends on an interpreter installed on the machine: a version of 3.12 would need
    // /usr/bin/python3.12. Where it is absent the test is skipped, not failed.
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  }
  // The runtime janitor the first run starts must be done before the home goes.
  void TearDown() override {
    while (runtime::JANITOR_RUNNING.load()) std::this_thread::yield();
  }
  test::PackageIndexDouble index;
  // Must stay above the next member, which is built from it; members are initialized in the order
  // of their declaration.
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};
};

TEST_F(SkillRunPythonScriptTurn, APythonScriptRunsThroughThePythonToolWithTheSkillsVariables) {
  // "pyskill" has three scripts, so every call here has to name one. Only the first sets a
  // timeout, which the result must echo.
  answer("", {{"c1", "skills",
               Json{{"action", "run_script"},
                    {"name", "pyskill"},
                    {"script_id", "report"},
                    {"args", {"--out", "@session/result.json", "plain"}},
                    {"timeout_sec", 60}}}});
  answer("", {{"c2", "skills", Json{{"action", "run_script"}, {"name", "pyskill"}, {"script_id", "fails"}}}});
  answer("", {{"c3", "skills", Json{{"action", "run_script"}, {"name", "pyskill"}, {"script_id", "crash"}}}});
  answer("Done.");
  auto ran = run(request_saying("run the python scripts"));
  ASSERT_TRUE(ran) << ran.error();

  const fs::path dir = session_dir();
  const Json result = stored_result("c1", 1);
  ASSERT_EQ(result["success"], true) << result.dump();
  const Json& report = result["stdout_json"];
  EXPECT_EQ(report["argv"], Json::array({"--out", (dir / "result.json").string(), "plain"}));
  // getcwd returns a path with symbolic links resolved, so the expected path is made canonical
  // too; otherwise a linked temporary directory would fail the comparison.
  EXPECT_EQ(fs::path(report["cwd"].get<std::string>()), fs::canonical(dir / "pyskill"))
      << "without cwd_ref the script runs in the skill workspace";
  EXPECT_EQ(report["seen"]["OSTREL_SKILL_NAME"], "pyskill");
  // The source directory lies under the user's skills and is separate from the workspace, which
  // lies in the session and serves as the working directory.
  EXPECT_EQ(report["seen"]["OSTREL_SKILL_SOURCE_DIR"], (home.user_data_root() / "skills" / "pyskill").string());
  EXPECT_EQ(test::read_text(dir / "result.json"), "written") << "--out resolved for writing";
  EXPECT_EQ(result["runner"], "python");
  EXPECT_EQ(result["script_id"], "report");
  // The result names the script by a full handle although the call gave just the id "report", and
  // this form works as a script_ref too.
  EXPECT_EQ(result["script_ref"], "@skillfs:pyskill/scripts/report.py");
  EXPECT_EQ(result["tool_action"], "run_script");
  EXPECT_EQ(result["timeout_sec"], 60);
  EXPECT_EQ(result["handles"]["workspace_root"], "@skillws:pyskill");

  const Json reported = stored_result("c2", 2);
  // The Python runner treats success false in the output the same way as the Node runner does,
  // with the same error code.
  EXPECT_EQ(reported["error_code"], "SKILL_SCRIPT_SEMANTIC_FAILURE") << reported.dump();
  EXPECT_EQ(reported["error"], "bad input");
  EXPECT_EQ(reported["runner"], "python");

  const Json crashed = stored_result("c3", 3);
  EXPECT_EQ(crashed["success"], false) << crashed.dump();
  // crash.py prints no JSON, so the failure comes from the process alone and its exit code is
  // passed through unchanged.
  EXPECT_EQ(crashed["exit_code"], 3) << crashed.dump();
  EXPECT_EQ(crashed["script_id"], "crash");
  EXPECT_EQ(crashed["handles"]["source_root"], "@skillfs:pyskill") << "a failed run keeps the load fields";
}

}  // namespace
}  // namespace ostrel::chat
