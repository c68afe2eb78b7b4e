/*
 * Runs real programs through run_foreground_command and checks both sides of its std::expected
 * result: a JSON object on success, an error string on failure. A run that started and then ended
 * badly or timed out puts a JSON object into that string, while a program that cannot start or a
 * cancelled run gives plain text. The fixture supplies a session in a temporary folder and a
 * request with fixed ids, which the tests then adjust. Where a shell leaves a process behind, it
 * writes the process id to a file in the session folder, so the test can watch that process end.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "exec_session_fixture.hpp"
#include "infra/text/json.hpp"
#include "support/text_files.hpp"
#include "tools/exec/foreground_runner.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

struct ForegroundRunnerTest : ::testing::Test {
  // Must stay above state: members are initialised in the order they are declared, and state is
  // built from this path.
  fs::path folder = test::make_temp_dir();
  runtime::SessionState state = exec_test::make_exec_session(folder);

  // The two fixed ids come back in results: call-1 in the reference "@tool:call-1:stdout", and
  // both of them in the folder that keeps long output. cwd_ref and cwd describe the same folder in
  // two forms, so a test that moves the working folder has to set both.
  ForegroundRun run(std::string command, std::vector<std::string> args, std::uint64_t timeout_sec = 60) {
    ForegroundRun r;
    r.request_id = "req-1";
    r.tool_call_id = "call-1";
    r.command = std::move(command);
    r.args = std::move(args);
    r.cwd_ref = "@session";
    r.cwd = state.session_dir.string();
    r.timeout_sec = timeout_sec;
    return r;
  }

  // A failure text that is a JSON object.
  static infra::Json failure_json(const std::expected<infra::Json, std::string>& outcome) {
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns Json. The early return below then keeps error() from being read on an outcome that
    // holds a result.
    EXPECT_FALSE(outcome);
    if (outcome) return {};
    auto parsed = infra::json_parse(outcome.error());
    EXPECT_TRUE(parsed) << outcome.error();
    return parsed.value_or(infra::Json());
  }
};

TEST_F(ForegroundRunnerTest, ASilentSuccessIsACompletedResultWithoutHandles) {
  auto r = run("true", {});
  // The name CI stands in both keys and vars here. The next test fills vars alone and its program
  // still sees DEBUG, so it is vars that carries the value to the program.
  r.env.keys = {"CI"};
  r.env.vars = {{"CI", "1"}};
  auto outcome = run_foreground_command(state, r);
  ASSERT_TRUE(outcome) << outcome.error();
  const auto& result = *outcome;
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["status"], "completed");
  EXPECT_EQ(result["background"], false);
  EXPECT_EQ(result["exit_code"], 0);
  EXPECT_EQ(result["env_keys"], infra::Json::array({"CI"}));
  EXPECT_TRUE(result["pid"].is_number_integer());
  EXPECT_TRUE(result["duration_ms"].is_number_integer());
  EXPECT_EQ(result["stdout"], "");
  EXPECT_EQ(result["stderr"], "");
  // Sizes are reported as 0 for a silent run, whereas the handle and artifact fields further down
  // are left out altogether.
  for (const char* key : {"stdout_size_bytes", "stderr_size_bytes", "stdout_size_chars", "stderr_size_chars"}) {
    EXPECT_EQ(result[key], 0) << key;
  }
  EXPECT_EQ(result["stdout_truncated"], false);
  EXPECT_FALSE(result.contains("path_handles"));
  EXPECT_FALSE(result.contains("stream_artifacts"));
}

TEST_F(ForegroundRunnerTest, ArgumentsWorkingFolderAndOverridesReachTheProgram) {
  fs::create_directory(state.session_dir / "work");
  // The "sh" after the script becomes $0, so "a b" is $1 and the quoted text is $2. printf repeats
  // its '%s|' for each of its four arguments, which gives four fields with a bar after each. Both
  // the inner quotes and $x come back literally, which shows that no second shell expanded the
  // arguments.
  auto r = run("sh", {"-c", "printf '%s|' \"$1\" \"$2\" \"$(pwd)\" \"$DEBUG\"; cat", "sh", "a b", "\"q\" $x"});
  r.cwd_ref = "@session/work";
  r.cwd = (state.session_dir / "work").string();
  r.env.vars = {{"DEBUG", "on"}};
  // A single reference goes in and an array with one element comes out as derived_from_refs.
  r.lineage.derived_from = "@session/in.csv";
  auto outcome = run_foreground_command(state, r);
  ASSERT_TRUE(outcome) << outcome.error();
  // `cat` reads end of file at once.
  EXPECT_EQ((*outcome)["stdout"], "a b|\"q\" $x|" + r.cwd + "|on|");
  EXPECT_EQ((*outcome)["derived_from_refs"], infra::Json::array({"@session/in.csv"}));
  EXPECT_EQ((*outcome)["cwd_ref"], "@session/work");
}

TEST_F(ForegroundRunnerTest, NonZeroExitsAndSignalsAreStructuredFailures) {
  auto r = run("sh", {"-c", "printf out; printf err >&2; exit 3"});
  r.lineage.lineage_confidence = "high";
  auto exited = failure_json(run_foreground_command(state, r));
  EXPECT_EQ(exited["status"], "failed");
  EXPECT_EQ(exited["success"], false);
  EXPECT_EQ(exited["exit_code"], 3);
  EXPECT_EQ(exited["stdout"], "out");
  EXPECT_EQ(exited["stderr"], "err");
  // Only the script is quoted in the message; sh and -c stay bare because they hold no blanks or
  // special characters.
  EXPECT_EQ(exited["message"], R"(EXEC_NONZERO_EXIT: command 'sh -c "printf out; printf err >&2; exit 3"' exited with code 3)");
  EXPECT_EQ(exited["lineage_confidence"], "high");

  // The shell kills itself, so there is no exit code to report: the JSON field is null, and -1
  // appears only in the message text. Code that needs the exit code must read the field and allow
  // for null.
  auto signalled = failure_json(run_foreground_command(state, run("sh", {"-c", "kill -9 $$"})));
  EXPECT_TRUE(signalled["exit_code"].is_null());
  EXPECT_TRUE(signalled["message"].get<std::string>().ends_with("exited with code -1"));
}

TEST_F(ForegroundRunnerTest, AMissingProgramFailsToStart) {
  auto outcome = run_foreground_command(state, run("no-such-program-xyz", {}));
  ASSERT_FALSE(outcome);
  // This text is plain, not JSON, so it is compared directly instead of going through
  // failure_json.
  EXPECT_EQ(outcome.error(), "EXEC_SPAWN_FAILED: failed to start 'no-such-program-xyz': program not found");
}

TEST_F(ForegroundRunnerTest, LongOutputIsCutInlineAndKeptWholeInAFile) {
  // Turns 9000 zero bytes into 9000 letters. The inline text keeps the first 8000 and adds "...",
  // while the size field counts all 9000 and the file holds them uncut.
  auto outcome = run_foreground_command(state, run("sh", {"-c", "head -c 9000 /dev/zero | tr '\\0' z"}));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ((*outcome)["stdout_truncated"], true);
  EXPECT_EQ((*outcome)["stdout_size_bytes"], 9000);
  EXPECT_EQ((*outcome)["stdout"], std::string(8000, 'z') + "...");
  EXPECT_EQ((*outcome)["stdout_ref"], "@tool:call-1:stdout");
  fs::path file = state.session_dir / "tool_outputs/exec/req-1/call-1/stdout.txt";
  EXPECT_EQ((*outcome)["output_paths"], infra::Json::array({file.string()}));
  EXPECT_EQ((*outcome)["path_handles"][0]["kind"], "tool_output");
  EXPECT_EQ(test::read_text(file), std::string(9000, 'z'));
}

// Polls instead of waiting because the process is a grandchild, and a process can wait only for
// its own children. Signal 0 delivers nothing and merely asks whether the id exists; ESRCH is the
// one answer that means it is gone. A dead process that its parent has not yet collected still
// counts as existing, so the end may show up with some delay.
bool process_gone_within(pid_t pid, std::chrono::seconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(ForegroundRunnerTest, ATimeOutKillsTheWholeGroupAndKeepsTheOutputSoFar) {
  fs::path pid_file = state.session_dir / "grandchild.pid";
  // The shell stays alive through `wait`, so the one-second limit strikes while both the shell and
  // its sleep are running. The pid is written before `wait`, which lets the test find the sleep
  // after the shell is dead.
  auto r = run("sh", {"-c", "printf before; sleep 120 & echo $! > \"$1\"; wait", "sh", pid_file.string()}, 1);
  auto failure = failure_json(run_foreground_command(state, r));
  EXPECT_EQ(failure["status"], "timeout");
  EXPECT_EQ(failure["message"], "EXEC_TIMEOUT: command exceeded 1 seconds");
  EXPECT_EQ(failure["stdout"], "before");
  EXPECT_EQ(failure["timeout_sec"], 1);
  EXPECT_EQ(failure["retryable"], false);
  // A timed-out run has no exit_code field at all, unlike a run ended by a signal of its own,
  // where the field is present and null.
  EXPECT_FALSE(failure.contains("exit_code"));
  EXPECT_FALSE(failure.contains("pid"));
  pid_t grandchild = std::stoi(test::read_text(pid_file));
  // The bound of 20 seconds is far below the 120 of the sleep, so only a kill can make this pass.
  EXPECT_TRUE(process_gone_within(grandchild, std::chrono::seconds(20)));
}

TEST_F(ForegroundRunnerTest, AGrandchildHoldingThePipesCannotHoldTheCall) {
  fs::path pid_file = state.session_dir / "grandchild.pid";
  // Without `wait` the shell exits at once, but the sleep has inherited its stdout and stderr and
  // keeps the pipes open. A reader that waited for end of file would hang for 120 seconds. The
  // limit of 600 seconds makes sure that a timeout is not what ends the call.
  auto r = run("sh", {"-c", "sleep 120 & echo $! > \"$1\"; printf done", "sh", pid_file.string()}, 600);
  auto outcome = run_foreground_command(state, r);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ((*outcome)["stdout"], "done");
  EXPECT_LT((*outcome)["duration_ms"].get<std::int64_t>(), 60'000);  // far below the grandchild's sleep
  // The leftover process is ended even though the run itself counts as a success.
  EXPECT_TRUE(process_gone_within(std::stoi(test::read_text(pid_file)), std::chrono::seconds(20)));
}

TEST_F(ForegroundRunnerTest, CancellingTheRequestKillsTheRun) {
  std::stop_source stop;
  // The thread captures stop by reference and joins in its destructor. Being declared after stop,
  // it is destroyed first, so the reference stays valid.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto outcome = run_foreground_command(state, run("sleep", {"120"}), stop.get_token());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "EXEC_WAIT_FAILED: failed to wait for 'sleep': the request was cancelled");
}

}  // namespace
}  // namespace ostrel::tools
