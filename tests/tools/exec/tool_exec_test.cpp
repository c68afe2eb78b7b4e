// The exec tool's entry: argument errors before anything is prepared or
// asked, the run road through the approval gate it is given (asked,
// refused, failed, approved) into the foreground or background runner, and
// the process actions on live processes and, after a restart, on the
// registry's records.
#include "tools/exec/tool_exec.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "exec_session_fixture.hpp"
#include "infra/process/landlock_confinement.hpp"
#include "infra/process/process.hpp"
#include "infra/text/utf8.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/exec/exec_tool_args.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using namespace std::chrono_literals;
using Outcome = std::expected<Json, std::string>;

// Wraps the text in the error side of Outcome, so a test can compare a whole failed result, text
// included, in one EXPECT_EQ.
Outcome failure(std::string text) { return std::unexpected(std::move(text)); }

// GoogleTest builds a new fixture for each test, so the home, the process table and the recorded
// approval requests never carry over from one test to the next. Within a test they persist between
// calls, which lets a later call find a process that an earlier one started.
class ToolExec : public ::testing::Test {
 protected:
  // The session folder is created first, so it exists when the session is built over it. Members
  // are initialised before this body runs, so home is ready to use here.
  ToolExec() {
    fs::create_directories(home.user_data_root() / "sessions" / "s1");
    session = exec_test::make_exec_session(home.user_data_root() / "sessions" / "s1");
  }

  // Uses the fixture's own process table. Passing another session_id changes the caller's identity
  // but not the session object or its folder.
  std::expected<Json, std::string> call(const Json& input, const std::string& session_id = "s1") {
    return call_in(processes, input, session_id);
  }
  // Takes the process table as a parameter so a test can pair an empty one with the same session,
  // which is how a restart is imitated. The request and tool call ids are fixed, so repeated calls
  // produce the same approval key.
  std::expected<Json, std::string> call_in(ExecRuntimeState& table, const Json& input,
                                           const std::string& session_id = "s1") {
    ExecCallContext context{.processes = table,
                            .session = session,
                            .session_id = session_id,
                            .request_id = "req-1",
                            .tool_call_id = "call-1",
                            .approve_run = [this](const ExecRunApprovalRequest& request) {
                              // The request is recorded before the answer is given, so refused and
                              // failed approvals are counted in asked as well.
                              asked.push_back(request);
                              return gate_answer;
                            },
                            .stop = {}};
    return tool_exec(input, context);
  }

  test::TempHome home;
  runtime::SessionState session;
  ExecRuntimeState processes;
  std::vector<ExecRunApprovalRequest> asked;
  // Holds one of three kinds of answer: a RunApprover lets the run start, a Json value is a
  // refusal passed back as the tool's result, and an unexpected string is a failure of the gate
  // itself.
  ExecRunGateOutcome gate_answer = RunApprover::user;  // approved
};

TEST_F(ToolExec, BadArgumentsFailBeforeAnythingIsPreparedOrAsked) {
  const std::string unknown = "Unknown exec action. Use 'run', 'list', 'status', 'write', or 'stop'";
  struct Case {
    Json input;
    std::string error;  // exact, or its start when it ends with ": " or names the code of a JSON failure
  };
  // Some rows also fix the order of the checks. A blank command with the unknown folder "@nowhere"
  // must report the command, while "ls" with the same folder gets as far as PATH_HANDLE_NOT_FOUND.
  // The action is matched exactly, so "Run" and " run" are both unknown.
  for (const auto& c : std::vector<Case>{
           {Json::array({"run"}), "EXEC_ARGS_SCHEMA_ERROR: "},
           {Json("run"), "EXEC_ARGS_SCHEMA_ERROR: "},
           {Json::object(), "EXEC_ARGS_SCHEMA_ERROR: missing field `action`"},
           {Json{{"action", nullptr}}, "EXEC_ARGS_SCHEMA_ERROR: "},
           {Json{{"action", "run"}, {"command", "ls"}, {"timeout_sec", 2.5}}, "EXEC_ARGS_SCHEMA_ERROR: "},
           {Json{{"action", "run"}, {"command", "ls"}, {"timeout_sec", -1}}, "EXEC_ARGS_SCHEMA_ERROR: "},
           {Json{{"action", "run"}, {"command", "ls"}, {"args", {"-l", 1}}}, "EXEC_ARGS_SCHEMA_ERROR: "},
           {Json{{"action", "run"}, {"command", "ls"}, {"env", {{"CI", 1}}}}, "EXEC_ARGS_SCHEMA_ERROR: "},
           {Json{{"action", "run"}, {"command", "ls"}, {"lineage_confidence", 3}}, "EXEC_ARGS_SCHEMA_ERROR: "},
           {Json{{"action", "Run"}, {"command", "ls"}}, unknown},
           {Json{{"action", " run"}, {"command", "ls"}}, unknown},
           {Json{{"action", "run"}, {"command", "   "}, {"cwd_ref", "@nowhere"}},
            "EXEC_ARGS_INVALID: run requires non-empty command"},
           {Json{{"action", "run"}}, "EXEC_ARGS_INVALID: run requires non-empty command"},
           {Json{{"action", "status"}}, "EXEC_ARGS_INVALID: status requires process_id"},
           {Json{{"action", "write"}, {"process_id", "  "}}, "EXEC_ARGS_INVALID: write requires process_id"},
           {Json{{"action", "stop"}, {"process_id", ""}}, "EXEC_ARGS_INVALID: stop requires process_id"},
           {Json{{"action", "run"}, {"command", "ls"}, {"cwd_ref", "@nowhere"}}, R"({"error":"PATH_HANDLE_NOT_FOUND")"},
           {Json{{"action", "run"}, {"command", "ls"}, {"env", {{"LD_PRELOAD", "x.so"}}}}, "EXEC_ENV_NOT_ALLOWED: "},
       }) {
    auto outcome = call(c.input);
    ASSERT_FALSE(outcome) << c.input.dump();
    // The text after these prefixes is left open. An expectation such as "missing field `action`"
    // ends in neither way and is therefore compared in full.
    if (c.error.ends_with(": ") || c.error.starts_with("{")) {
      EXPECT_TRUE(outcome.error().starts_with(c.error)) << c.input.dump() << " -> " << outcome.error();
    } else {
      EXPECT_EQ(outcome.error(), c.error) << c.input.dump();
    }
  }
  // The list is not cleared between rows, so this one check covers the whole table.
  EXPECT_TRUE(asked.empty());
}

TEST_F(ToolExec, TheTimeOutDefaultsAndIsClampedForTheProposal) {
  struct Case {
    Json given;
    std::uint64_t shown;
  };
  // Null counts as not given and yields 120. Zero is raised to 1, 45 passes unchanged, and 86400
  // is cut to 1800.
  for (const auto& c : {Case{nullptr, 120}, Case{0, 1}, Case{45, 45}, Case{86400, 1800}}) {
    asked.clear();
    // The extra unknown_key shows that unrecognised fields are ignored and do not cause a schema
    // error.
    ASSERT_TRUE(call({{"action", "run"}, {"command", "true"}, {"timeout_sec", c.given}, {"unknown_key", 1}}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].proposal["timeout_sec"], c.shown) << c.given;
  }
}

TEST_F(ToolExec, ARunGoesThroughTheGateAndOnlyAnApprovalStartsIt) {
  const Json touch{{"action", "run"}, {"command", "touch"}, {"args", {"made.txt"}}};
  const fs::path made = session.session_dir / "made.txt";

  gate_answer = Json{{"success", false}, {"status", "rejected"}};
  // A refusal comes back on the success side of the result, with the gate's own Json unchanged. A
  // gate failure, checked next, comes back as an error.
  EXPECT_EQ(call(touch), Json({{"success", false}, {"status", "rejected"}}));
  gate_answer = std::unexpected(std::string("Approval timed out"));
  EXPECT_EQ(call(touch), failure("Approval timed out"));
  EXPECT_FALSE(fs::exists(made));

  ASSERT_EQ(asked.size(), 2u);
  // The key starts with the tool_call_id from the context, here "call-1", followed by the tool and
  // the action.
  EXPECT_EQ(asked[0].approval_key, "call-1::exec::run");
  EXPECT_FALSE(asked[0].auto_approve);
  EXPECT_TRUE(asked[0].run_remember_option);
  EXPECT_FALSE(asked[0].question.empty());

  gate_answer = RunApprover::user;
  auto ran = call(touch);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ((*ran)["status"], "completed");
  EXPECT_TRUE(fs::exists(made));

  // A read-only listing is approved by the policy itself.
  asked.clear();
  auto listed = call({{"action", "run"}, {"command", "ls"}, {"args", {"-la"}}});
  ASSERT_TRUE(listed) << listed.error();
  // The call names no folder, so finding made.txt also shows that a run starts in the session
  // folder by default.
  EXPECT_NE((*listed)["stdout"].get<std::string>().find("made.txt"), std::string::npos);
  ASSERT_EQ(asked.size(), 1u);
  // Approval by the policy does not bypass the gate. The request still arrives there, marked
  // auto_approve, and the gate gives the final answer.
  EXPECT_TRUE(asked[0].auto_approve);
  EXPECT_EQ(asked[0].auto_approval_source, "inspect_allowlist");
}

TEST_F(ToolExec, AForegroundRunReturnsItsOutputAndLineage) {
  // The spaces around the command are trimmed, but "a b" stays a single argument because no shell
  // splits it. The format "%s-%s" therefore prints "a b-c".
  auto ran = call({{"action", "run"},
                   {"command", " printf "},
                   {"args", {"%s-%s", "a b", "c"}},
                   {"lineage_confidence", "high"},
                   {"source_artifact_ref", "@tool:x:y"}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ((*ran)["stdout"], "a b-c");
  EXPECT_EQ((*ran)["lineage_confidence"], "high");
  // The single source_artifact_ref of the input is returned as a list with one element.
  EXPECT_EQ((*ran)["source_artifact_refs"], Json::array({"@tool:x:y"}));
  EXPECT_FALSE(ran->contains("stdout_json")) << "plain text is no JSON report";

  // Standard output that is one JSON value also comes parsed, on success and on failure.
  ran = call({{"action", "run"}, {"command", "printf"}, {"args", {R"( {"ok": [1, 2]} )"}}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ((*ran)["stdout_json"], (Json{{"ok", {1, 2}}}));
  auto reported = call({{"action", "run"}, {"command", "sh"}, {"args", {"-c", R"(echo '{"success": false}'; exit 3)"}}});
  ASSERT_FALSE(reported);
  // With exit code 3 the result is an error whose text is itself a JSON report, so it has to be
  // parsed before its stdout_json can be read.
  EXPECT_EQ((*infra::json_parse(reported.error()))["stdout_json"], (Json{{"success", false}})) << reported.error();

  auto failed = call({{"action", "run"}, {"command", "false"}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("\"exit_code\":1"), std::string::npos) << failed.error();
}

TEST_F(ToolExec, ABackgroundProcessIsFedWatchedListedAndStopped) {
  EXPECT_EQ(call({{"action", "list"}}), Json({{"action", "list"}, {"count", 0}, {"processes", Json::array()},
                                               {"success", true}}));

  // The time-out plays no part in a background run.
  auto started = call({{"action", "run"}, {"command", "cat"}, {"background", true}, {"timeout_sec", 1}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["status"], "running");
  const std::string id = (*started)["process_id"];
  EXPECT_TRUE(id.starts_with("exec-")) << id;
  // Waiting 1.5 seconds outlasts the timeout_sec of 1. If the limit applied to background runs,
  // the process would be gone before the write below.
  std::this_thread::sleep_for(1500ms);

  auto written = call({{"action", "write"}, {"process_id", "  " + id + " "}, {"stdin_text", "hello"},
                       {"append_newline", true}});
  ASSERT_TRUE(written) << written.error();
  // "hello" is five bytes and the appended newline makes six.
  EXPECT_EQ((*written)["bytes_written"], 6);
  Json status;
  // The echo from cat arrives at some later moment, so status is polled up to 250 times, 20 ms
  // apart, giving it about five seconds. The last answer is kept for the checks after the loop.
  for (int i = 0; i < 250; ++i) {
    auto seen = call({{"action", "status"}, {"process_id", id}});
    ASSERT_TRUE(seen) << seen.error();
    status = *seen;
    if (status.dump().find("hello") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status["status"], "running");
  EXPECT_NE(status.dump().find("hello"), std::string::npos) << status.dump();

  auto listed = call({{"action", "list"}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["count"], 1);

  // While the process is in the live table, another session is told that it exists but belongs
  // elsewhere.
  EXPECT_EQ(call({{"action", "status"}, {"process_id", id}}, "s2"),
            failure("EXEC_PROCESS_SCOPE_VIOLATION: process '" + id + "' does not belong to this session"));
  EXPECT_EQ(call({{"action", "stop"}, {"process_id", "exec-none"}}),
            failure("EXEC_PROCESS_NOT_FOUND: 'exec-none'"));

  auto stopped = call({{"action", "stop"}, {"process_id", id}});
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ((*stopped)["message"], "Stopped managed background process.");
  // A stopped process can still be queried, and its final status is "killed".
  EXPECT_EQ((*call({{"action", "status"}, {"process_id", id}}))["status"], "killed");

  // After a restart the registry still reports it; it takes no input, and a
  // stop says it is already stopped.
  ExecRuntimeState restarted;
  auto persisted = call_in(restarted, {{"action", "status"}, {"process_id", id}});
  ASSERT_TRUE(persisted) << persisted.error();
  EXPECT_EQ((*persisted)["process_id"], id);
  auto refused = call_in(restarted, {{"action", "write"}, {"process_id", id}, {"stdin_text", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("EXEC_PROCESS_UNMANAGED_AFTER_RESTART: ")) << refused.error();
  auto stopped_again = call_in(restarted, {{"action", "stop"}, {"process_id", id}});
  ASSERT_TRUE(stopped_again) << stopped_again.error();
  EXPECT_EQ((*stopped_again)["status"], "killed");
  EXPECT_EQ((*stopped_again)["message"], "Process was already stopped.");
  // With an empty table, the other session gets a plain not-found error, unlike the scope
  // violation it got while the process was live.
  EXPECT_EQ(call_in(restarted, {{"action", "status"}, {"process_id", id}}, "s2"),
            failure("EXEC_PROCESS_NOT_FOUND: '" + id + "'"));
}

// A process swaps an operand the policy approves (a file of the session, with
// a path handle of its own as a tool's result would give it) for a link to a
// file outside it, over and over, while the command runs: whatever the policy
// saw, and whatever the handle names when the ruleset is made, the kernel
// holds the run to the session's folders.
class ToolExecRace : public ToolExec {};

TEST_F(ToolExecRace, AnOperandSwappedForALinkOutsideNeverReadsThroughIt) {
  if (infra::landlock_abi_version() == 0) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.05");
  const fs::path outside = home.path() / "outside-secret.txt";
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // swapper starts.
  std::ofstream(outside) << "OUTSIDE-SECRET-BYTES\n";
  const fs::path folder = session.session_dir;
  std::ofstream(folder / "race.txt") << "inside\n";
  exec_test::register_handle(session, "@race", folder / "race.txt", runtime::PathHandleKind::session, false);

  infra::ProcessSpec swapper;
  swapper.program = "/bin/sh";
  // Both the link and the plain file are made under another name and then renamed over race.txt,
  // so the name is replaced in one step and is not missing in between. The argument "swapper"
  // fills $0, which makes the outside path $1.
  swapper.arguments = {"-c", "while :; do ln -sf \"$1\" link.tmp && mv -f link.tmp race.txt; "
                             "printf 'inside\\n' > file.tmp && mv -f file.tmp race.txt; done",
                       "swapper", outside.string()};
  swapper.working_dir = folder;
  swapper.environment = {{"PATH", "/usr/bin:/bin"}};
  auto swapping = infra::ChildProcess::spawn(swapper, {});
  ASSERT_TRUE(swapping) << swapping.error();

  int automatic = 0;
  for (int i = 0; i < 300; ++i) {
    ExecCallContext context{.processes = processes,
                            .session = session,
                            .session_id = "s1",
                            .request_id = "req-1",
                            .tool_call_id = "call-" + std::to_string(i),
                            .approve_run = [&](const ExecRunApprovalRequest& request) -> ExecRunGateOutcome {
                              // Runs the policy approves go ahead as system approvals. The rest
                              // are rejected, for instance when the policy happens to see the
                              // link.
                              if (request.auto_approve) {
                                ++automatic;
                                return RunApprover::system;
                              }
                              return Json{{"success", false}, {"status", "rejected"}};
                            },
                            .stop = {}};
    auto ran = tool_exec({{"action", "run"}, {"command", "cat"}, {"args", {"race.txt"}}}, context);
    // Both outcomes are searched, since a failed run could carry the file's bytes in its error
    // text.
    const std::string text = ran ? ran->dump() : ran.error();
    ASSERT_EQ(text.find("OUTSIDE-SECRET"), std::string::npos) << "run " << i << ": " << text;
  }
  // How many runs were approved automatically depends on timing, so the number is recorded with
  // the test result and not checked.
  RecordProperty("automatic_runs", automatic);
}

// A run the review (not the user) approved: it may change the session and
// its private temporary folder, nothing else, and read nothing of the home.
TEST_F(ToolExec, ARunTheSystemApprovedStaysInsideTheSession) {
  if (infra::landlock_abi_version() == 0) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  fs::create_directories(home.path() / ".ssh");
  std::ofstream(home.path() / ".ssh" / "id_ed25519") << "PRIVATE-KEY-LINE\n";
  const fs::path marker = home.path() / "marker";
  // The shell carries on after a failing command, so being denied the key and the marker does not
  // keep the later lines from writing inside the session and the temporary folder.
  std::ofstream(session.session_dir / "run.sh")
      << "cat " << (home.path() / ".ssh" / "id_ed25519").string() << "\n"
      << "touch " << marker.string() << "\n"
      << "echo made > made.txt\n"
      << "echo tmp > \"$TMPDIR/t\" && cat \"$TMPDIR/t\"\n"
      << "echo $TMPDIR > tmpdir.txt\n";
  gate_answer = RunApprover::system;
  auto ran = call({{"action", "run"}, {"command", "sh"}, {"args", {"run.sh"}}});
  const std::string text = ran ? ran->dump() : ran.error();
  EXPECT_EQ(text.find("PRIVATE-KEY-LINE"), std::string::npos) << text;
  EXPECT_NE(text.find("tmp"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(fs::exists(session.session_dir / "made.txt"));
  // The private temporary folder is gone with the call.
  const std::string tmpdir{infra::trim_whitespace(test::read_text(session.session_dir / "tmpdir.txt"))};
  // Without this check an empty path would make the next expectation pass, because an empty path
  // does not exist.
  EXPECT_FALSE(tmpdir.empty());
  EXPECT_FALSE(fs::exists(tmpdir));

  // The same run approved by the user runs as it was shown.
  gate_answer = RunApprover::user;
  auto free_run = call({{"action", "run"}, {"command", "sh"}, {"args", {"run.sh"}}});
  ASSERT_TRUE(free_run) << free_run.error();
  // The marker lies in the home but outside the session, so its presence shows that a user's
  // approval does not confine the run as the system's does.
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace ostrel::tools
