#include "infra/process/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/process_groups.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"

using namespace std::chrono_literals;
using namespace ostrel::infra;
namespace fs = std::filesystem;

namespace {

// Upper bound that only catches hangs; never a speed claim.
constexpr auto hang_limit = 20s;

class ProcessTest : public ::testing::Test {
 protected:
  // Shortens the kill grace period and the output drain period.
  void SetUp() override { home_.set_env("OSTREL_TEST_TIME_SCALE", "0.05"); }

  ProcessSpec shell(std::string script) const {
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", std::move(script)};
    spec.environment = {{"PATH", "/usr/bin:/bin"}};
    return spec;
  }

  ostrel::test::TempHome home_;
};

template <class Predicate>
bool eventually(Predicate done) {
  auto deadline = SteadyClock::now() + hang_limit;
  while (!done()) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Gone or a zombie: PID 1 in a container may never reap the orphans we kill.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
         text[close + 2] == 'X';
}

pid_t read_pid_file(const fs::path& path) {
  pid_t pid = 0;
  eventually([&] {
    std::ifstream in(path);
    return static_cast<bool>(in >> pid) && pid > 0;
  });
  return pid;
}

TEST_F(ProcessTest, CapturesOutputExitCodeAndSignal) {
  struct Case {
    const char* script;
    std::string out, err;
    std::optional<int> code, signal;
  };
  const Case cases[] = {
      {"echo out; echo err >&2; exit 3", "out\n", "err\n", 3, std::nullopt},
      {"printf 'no newline'", "no newline", "", 0, std::nullopt},
      {"echo before; kill -TERM $$", "before\n", "", std::nullopt, SIGTERM},
      {"kill -KILL $$", "", "", std::nullopt, SIGKILL},
  };
  // A run that dies with the program ends as its program, through its keeper.
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "free");
    for (const auto& c : cases) {
      auto spec = shell(c.script);
      spec.die_with_parent = kept;
      auto result = run_process(spec);
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->stdout_text, c.out) << c.script;
      EXPECT_EQ(result->stderr_text, c.err) << c.script;
      EXPECT_EQ(result->status.exit_code, c.code) << c.script;
      EXPECT_EQ(result->status.signal, c.signal) << c.script;
      EXPECT_FALSE(result->timed_out || result->cancelled) << c.script;
    }
  }
}

// A child that dies with the program starts apart from posix_spawn (it shares
// this process's memory until exec): it still reports a program it could not
// execute, runs in its folder, and gets the default disposition of a signal
// this process ignores.
TEST_F(ProcessTest, AChildThatDiesWithTheProgramStartsLikeAnyOther) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
  auto spec = shell("pwd; kill -USR1 $$; echo survived");
  spec.working_dir = home_.path();
  spec.die_with_parent = true;
  auto result = run_process(spec);
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, fs::canonical(home_.path()).string() + "\n");
  EXPECT_EQ(result->status.signal, SIGUSR1);

  spec.program = (home_.path() / "no-such-program").string();
  auto missing = run_process(spec);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("program not found"), std::string::npos) << missing.error();
}

TEST_F(ProcessTest, ArgumentsReachTheChildVerbatim) {
  ProcessSpec spec;
  spec.program = "/bin/echo";
  spec.arguments = {"a b", "$HOME", ";", "*", "`id`"};
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "a b $HOME ; * `id`\n");
}

TEST_F(ProcessTest, StdinRoundTripLargerThanAPipe) {
  std::string data;
  for (int i = 0; data.size() < 1'000'000; ++i) data += "line " + std::to_string(i) + "\n";
  ProcessSpec spec;
  spec.program = "/bin/cat";
  spec.stdin_data = data;
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status.exit_code, 0);
  EXPECT_EQ(result->stdout_text.size(), data.size());
  EXPECT_TRUE(result->stdout_text == data);

  // No stdin data: the child sees end of file at once.
  spec.stdin_data.reset();
  result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "");
}

TEST_F(ProcessTest, ChildThatIgnoresStdinDoesNotBlockTheRun) {
  auto spec = shell("exec 0<&-; echo closed");
  spec.stdin_data = std::string(1'000'000, 'x');
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "closed\n");
  EXPECT_EQ(result->status.exit_code, 0);
}

// A run reads the child's output on the calling thread; the SIGPIPE of a
// write to a stdin nobody reads any more is taken there, and the thread's
// signal mask is as it was.
TEST_F(ProcessTest, ARunOnTheCallingThreadLeavesItsSignalsAsTheyWere) {
  const auto caller = std::this_thread::get_id();
  bool output_on_caller = false;
  auto spec = shell("exec 0<&-; echo closed");
  spec.stdin_data = std::string(1'000'000, 'x');
  auto finished = run_child(spec, {.on_stdout = [&](std::string_view) {
                                     output_on_caller = std::this_thread::get_id() == caller;
                                   }});
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->status.exit_code, 0);
  EXPECT_TRUE(output_on_caller);
  sigset_t mask;
  sigset_t pending;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));

  // A thread that blocked SIGPIPE itself keeps it blocked.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr), 0);
  ASSERT_TRUE(run_process(spec));
  ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &pipe_signal, &mask), 0);
  EXPECT_TRUE(sigismember(&mask, SIGPIPE));
}

// The work beside a child runs once it has started, before its output is
// read: the child waits for the file the work makes (a generous hang guard
// fails it otherwise). Work that throws leaves no child behind.
TEST_F(ProcessTest, WorkBesideTheChildRunsWhileItRuns) {
  const fs::path made = home_.path() / "made";
  auto spec = shell("i=0; while [ ! -e '" + made.string() +
                    "' ]; do i=$((i+1)); [ $i -gt 4000 ] && exit 3; sleep 0.005; done; echo after");
  bool ran_beside = false;
  spec.meanwhile = [&] {
    ran_beside = true;
    std::ofstream(made) << "x";
  };
  auto ran = run_process(spec);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(ran_beside);
  EXPECT_EQ(ran->status.exit_code, 0);
  EXPECT_EQ(ran->stdout_text, "after\n");

  const fs::path pid_file = home_.path() / "pid";
  auto waiting = shell("echo $$ > '" + pid_file.string() + "'; exec sleep 300");
  waiting.meanwhile = [&] {
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
    throw std::runtime_error("work failed");
  };
  EXPECT_THROW((void)run_process(waiting), std::runtime_error);
  std::ifstream in(pid_file);
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_gone(pid)) << "the child was killed and reaped";
}

TEST_F(ProcessTest, RunsInTheWorkingFolder) {
  auto spec = shell("pwd; cat marker.txt");
  spec.working_dir = home_.path();
  std::ofstream(home_.path() / "marker.txt") << "here";
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, fs::canonical(home_.path()).string() + "\nhere");

  spec.working_dir = home_.path() / "missing";
  auto missing = run_process(spec);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing"), std::string::npos) << missing.error();
}

TEST_F(ProcessTest, EnvironmentIsExactlyTheGivenMap) {
  ProcessSpec spec;
  spec.program = "/usr/bin/env";
  spec.environment = {{"B_VAR", "two words"}, {"A_VAR", "1"}, {"EMPTY", ""}};
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "A_VAR=1\nB_VAR=two words\nEMPTY=\n");

  // HOME is set in our own environment but not in the map, so the child lacks it.
  auto shell_spec = shell("echo \"${HOME-unset}\"");
  result = run_process(shell_spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "unset\n");

  spec.environment = {{"BAD=NAME", "x"}};
  EXPECT_FALSE(run_process(spec));
}

TEST_F(ProcessTest, BareNamesAreFoundOnThePathOfTheMap) {
  ProcessSpec spec;
  spec.program = "echo";
  spec.arguments = {"found"};
  spec.environment = {{"PATH", "relative/bin:/nonexistent:/bin:/usr/bin"}};
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "found\n");

  spec.environment = {{"PATH", "/nonexistent"}};
  auto missing = run_process(spec);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to start \"echo\": program not found");
}

TEST_F(ProcessTest, MissingProgramIsAClearError) {
  for (std::string program : {"ostrel-no-such-program", "/nonexistent/ostrel-tool"}) {
    ProcessSpec spec;
    spec.program = program;
    auto result = run_process(spec);
    ASSERT_FALSE(result) << program;
    EXPECT_EQ(result.error(), "Failed to start \"" + program + "\": program not found");
    EXPECT_FALSE(ChildProcess::spawn(spec, {}));
  }
}

TEST_F(ProcessTest, CapsOutputWithoutBlockingTheChild) {
  auto spec = shell("head -c 300000 /dev/zero; head -c 10 /dev/zero >&2; echo done >&2");
  spec.max_output_bytes = 1000;
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status.exit_code, 0);
  EXPECT_EQ(result->stdout_text.size(), 1000u);
  EXPECT_TRUE(result->stdout_truncated);
  EXPECT_EQ(result->stderr_text, std::string(10, '\0') + "done\n");
  EXPECT_FALSE(result->stderr_truncated);
}

TEST_F(ProcessTest, ACapWithATailKeepsTheStartAndTheEndAndSaysWhatWasLeftOut) {
  // A default spec is capped too: 40 MiB of output keep 16 MiB.
  auto uncapped = run_process(shell("head -c 41943040 /dev/zero"));
  ASSERT_TRUE(uncapped) << uncapped.error();
  EXPECT_EQ(uncapped->stdout_text.size(), default_max_output_bytes);
  EXPECT_TRUE(uncapped->stdout_truncated);

  auto spec = shell("echo start >&2; head -c 300000 /dev/zero | tr '\\0' x >&2; echo; echo 'Error: the cause' >&2");
  spec.max_output_bytes = 1000;
  spec.output_tail_bytes = 100;
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->stderr_truncated);
  const std::string& text = result->stderr_text;
  EXPECT_TRUE(text.starts_with("start\nxxx")) << text;
  EXPECT_TRUE(text.ends_with("xxError: the cause\n")) << text;
  EXPECT_NE(text.find("\n[... " + std::to_string(300000 + 6 + 17 - 1000) + " bytes of output left out ...]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(result->stdout_text, "\n");
  EXPECT_FALSE(result->stdout_truncated);
}

TEST_F(ProcessTest, TimeOutKillsTheWholeGroup) {
  auto pid_file = home_.path() / "grandchild.pid";
  auto spec = shell("sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
  spec.timeout = 200ms;
  auto start = SteadyClock::now();
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_LT(SteadyClock::now() - start, hang_limit);
  EXPECT_TRUE(result->timed_out);
  EXPECT_FALSE(result->cancelled);
  EXPECT_TRUE(result->status.signal.has_value());
  pid_t grandchild = read_pid_file(pid_file);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
}

TEST_F(ProcessTest, GroupThatIgnoresTermIsKilled) {
  auto pid_file = home_.path() / "grandchild.pid";
  auto spec = shell("trap '' TERM; sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
  spec.timeout = 100ms;
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->timed_out);
  EXPECT_EQ(result->status.signal, SIGKILL);
  pid_t grandchild = read_pid_file(pid_file);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
}

TEST_F(ProcessTest, StopTokenCancelsTheRunAndKillsTheGroup) {
  auto pid_file = home_.path() / "grandchild.pid";
  auto spec = shell("sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
  std::stop_source source;
  std::optional<std::expected<ProcessResult, std::string>> result;
  std::jthread runner([&] { result = run_process(spec, source.get_token()); });
  pid_t grandchild = read_pid_file(pid_file);
  ASSERT_GT(grandchild, 0);
  source.request_stop();
  runner.join();
  ASSERT_TRUE(result && *result) << (result ? result->error() : "no result");
  EXPECT_TRUE((*result)->cancelled);
  EXPECT_FALSE((*result)->timed_out);
  EXPECT_TRUE((*result)->status.signal.has_value());
  EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));

  // Already stopped: the child is killed at once.
  std::stop_source stopped;
  stopped.request_stop();
  auto at_once = run_process(shell("sleep 30"), stopped.get_token());
  ASSERT_TRUE(at_once) << at_once.error();
  EXPECT_TRUE(at_once->cancelled);
}

TEST_F(ProcessTest, GrandchildHoldingThePipesDoesNotHoldUpTheRun) {
  auto pid_file = home_.path() / "grandchild.pid";
  auto spec = shell("sleep 30 & echo $! > '" + pid_file.string() + "'; echo done");
  auto start = SteadyClock::now();
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_LT(SteadyClock::now() - start, hang_limit);
  EXPECT_EQ(result->stdout_text, "done\n");
  EXPECT_EQ(result->status.exit_code, 0);
  EXPECT_FALSE(result->timed_out);
  // What was left running in the group is killed when the run returns.
  pid_t grandchild = read_pid_file(pid_file);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
}

TEST_F(ProcessTest, ALongerDrainReadsWhatADescendantWritesAfterTheChildEnded) {
  auto spec = shell("(sleep 0.3; echo late) & echo early");
  spec.output_drain = 60s;
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  // The pipes reached their end when the descendant exited, long before the drain ran out.
  EXPECT_EQ(result->stdout_text, "early\nlate\n");
  EXPECT_EQ(result->status.exit_code, 0);
}

TEST_F(ProcessTest, DescriptorsDoNotLeakIntoChildren) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  auto result = run_process(shell("[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && echo open || echo closed"));
  ::close(leaked);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "closed\n");
}

// Collects a stream from the I/O thread for a test to wait on.
struct Collected {
  std::mutex mutex;
  std::string text;
  void append(std::string_view chunk) {
    std::lock_guard lock(mutex);
    text.append(chunk);
  }
  std::string get() {
    std::lock_guard lock(mutex);
    return text;
  }
  bool wait_for(std::string_view wanted) {
    return eventually([&] { return get().find(wanted) != std::string::npos; });
  }
};

TEST_F(ProcessTest, InteractiveChildEchoesStdin) {
  Collected out;
  ProcessSpec spec;
  spec.program = "/bin/cat";
  spec.stdin_data = "first\n";
  auto child = ChildProcess::spawn(spec, {[&](std::string_view chunk) { out.append(chunk); }, {}});
  ASSERT_TRUE(child) << child.error();
  EXPECT_GT(child->pid(), 0);
  EXPECT_TRUE(out.wait_for("first\n"));
  EXPECT_FALSE(child->try_wait());
  EXPECT_EQ(child->wait(20ms).error(), WaitFailure::timed_out);

  ASSERT_TRUE(child->write_stdin("second\n"));
  EXPECT_TRUE(out.wait_for("first\nsecond\n"));
  child->close_stdin();
  auto write_after_close = child->write_stdin("late");
  ASSERT_FALSE(write_after_close);
  EXPECT_NE(write_after_close.error().find("/bin/cat"), std::string::npos);

  auto status = child->wait(hang_limit);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->exit_code, 0);
  EXPECT_EQ(out.get(), "first\nsecond\n");
  EXPECT_TRUE(child->try_wait());
}

TEST_F(ProcessTest, InteractiveChildDeliversStderrAndCanBeKilled) {
  Collected err;
  auto child = ChildProcess::spawn(shell("echo starting >&2; exec sleep 30"),
                                   {{}, [&](std::string_view chunk) { err.append(chunk); }});
  ASSERT_TRUE(child) << child.error();
  EXPECT_TRUE(err.wait_for("starting\n"));

  std::stop_source source;
  source.request_stop();
  EXPECT_EQ(child->wait(hang_limit, source.get_token()).error(), WaitFailure::cancelled);

  child->kill();
  auto status = child->wait(hang_limit);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_FALSE(child->timed_out());
}

TEST_F(ProcessTest, InteractiveChildTimesOut) {
  auto spec = shell("exec sleep 30");
  spec.timeout = 50ms;
  auto child = ChildProcess::spawn(spec, {});
  ASSERT_TRUE(child) << child.error();
  auto status = child->wait(hang_limit);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_TRUE(child->timed_out());
}

TEST_F(ProcessTest, DestroyingTheHandleKillsTheGroupAndReapsTheChild) {
  auto pid_file = home_.path() / "grandchild.pid";
  pid_t child_pid = 0;
  {
    auto child = ChildProcess::spawn(shell("sleep 30 & echo $! > '" + pid_file.string() + "'; wait"), {});
    ASSERT_TRUE(child) << child.error();
    child_pid = child->pid();
    ASSERT_GT(read_pid_file(pid_file), 0);

    // Moving the handle keeps the one child.
    ChildProcess moved = std::move(*child);
    EXPECT_EQ(moved.pid(), child_pid);
  }
  pid_t grandchild = read_pid_file(pid_file);
  // Reaped: no longer our child, not even as a zombie.
  EXPECT_EQ(::waitpid(child_pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
}

TEST_F(ProcessTest, ChildEndingOnItsOwnIsReapedOnDestruction) {
  pid_t child_pid = 0;
  {
    Collected out;
    auto child = ChildProcess::spawn(shell("echo bye"), {[&](std::string_view chunk) { out.append(chunk); }, {}});
    ASSERT_TRUE(child) << child.error();
    child_pid = child->pid();
    auto status = child->wait(hang_limit);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code, 0);
    EXPECT_EQ(out.get(), "bye\n");
    EXPECT_FALSE(child->write_stdin("x"));
  }
  EXPECT_EQ(::waitpid(child_pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The children of this process that are neither `known` nor `child`.
std::vector<pid_t> other_children(const std::vector<pid_t>& known, pid_t child) {
  std::vector<pid_t> found;
  for (pid_t pid : ostrel::test::children_of(::getpid()))
    if (pid != child && std::find(known.begin(), known.end(), pid) == known.end()) found.push_back(pid);
  return found;
}

// A child that dies with the program is started below its keeper: the run's
// init program, this process's child in its place, executed with nothing of
// this process's (no environment, an executable of its own), reaped with it.
TEST_F(ProcessTest, AChildThatDiesWithTheProgramIsStartedBelowItsKeeper) {
  const std::vector<pid_t> known = ostrel::test::children_of(::getpid());
  auto spec = shell("sleep 300");
  spec.die_with_parent = true;
  pid_t keeper = 0;
  {
    auto child = ChildProcess::spawn(spec, {});
    ASSERT_TRUE(child) << child.error();
    const std::vector<pid_t> others = other_children(known, child->pid());
    ASSERT_EQ(others.size(), 1u) << "the program is not this process's child";
    keeper = others.front();
    const std::string arguments = std::string("ostrel-run-init\0keep\0", 21) + std::to_string(::getpid()) + '\0' +
                                  std::to_string(child->pid()) + '\0';
    EXPECT_TRUE(eventually([&] { return ostrel::test::process_text(keeper, "cmdline") == arguments; }));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(keeper) + "/exe"), ostrel::test::build_dir() / "ostrel-run-init");
    EXPECT_EQ(ostrel::test::process_text(keeper, "environ"), "");
    EXPECT_EQ(ostrel::test::children_of(keeper), std::vector<pid_t>{child->pid()});
    EXPECT_EQ(::getpgid(keeper), keeper) << "outside the group the run's end kills";
    EXPECT_EQ(::getpgid(child->pid()), child->pid());
  }
  EXPECT_EQ(::waitpid(keeper, nullptr, WNOHANG), -1) << "reaped with the run";
  EXPECT_EQ(errno, ECHILD);
}

// Whether this user can make a PID namespace of its own (`unshare`).
bool makes_pid_namespaces() {
  auto made = run_process({.program = "/usr/bin/unshare", .arguments = {"-Upf", "--fork", "true"}});
  return made && made->status.exit_code == 0;
}

// What leaves a kept run's process group (a new session, then a fork whose
// parent ends, or a PID namespace of its own) ends with the run, however the
// run ends: its program's own end, a stop, or a time limit, a program that
// ignores SIGTERM too.
TEST_F(ProcessTest, WhatLeavesAKeptRunsGroupEndsWithTheRun) {
  const std::string marker = "kept-run-" + std::to_string(::getpid());
  std::string detach = "setsid -f sh -c 'sleep 300 & :' " + marker + "; ";
  if (makes_pid_namespaces()) detach += "setsid -f unshare -Upf --fork sh -c 'sleep 300' " + marker + "; ";
  const std::size_t left = makes_pid_namespaces() ? 3 : 1;
  struct Case {
    std::string name;
    std::string script;  // run after the detaching
    bool stopped = false;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<int> code, signal;
  };
  const fs::path ready = home_.path() / "ready";
  const std::string say_ready = ": > " + ready.string() + "; ";
  const Case cases[] = {
      {"ends by itself", "exit 4", false, std::nullopt, 4, std::nullopt},
      {"stopped", say_ready + "exec sleep 300", true, std::nullopt, std::nullopt, SIGTERM},
      {"stopped, ignoring SIGTERM", "trap '' TERM; " + say_ready + "while :; do sleep 1; done", true, std::nullopt,
       std::nullopt, SIGKILL},
      {"at its time limit", "exec sleep 300", false, 1s, std::nullopt, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ready);
    // The run goes on once what it left is seen.
    auto spec = shell(detach + "until [ \"$(pgrep -f -c " + marker + ")\" -ge " + std::to_string(left) +
                      " ]; do sleep 0.05; done; " + c.script);
    spec.die_with_parent = true;
    spec.timeout = c.timeout;
    auto child = ChildProcess::spawn(spec, {});
    ASSERT_TRUE(child) << child.error();
    if (c.stopped) {
      ASSERT_TRUE(eventually([&] { return fs::exists(ready); }));
      child->kill();
    }
    auto status = child->wait(hang_limit);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code, c.code);
    EXPECT_EQ(status->signal, c.signal);
    EXPECT_TRUE(ostrel::test::processes_marked(marker).empty()) << "left when the run's end was told";
  }
}

// The keeper passes SIGTERM on, to the program's group and to what left it;
// only the end signal ends the run. Here this process plays the core and
// signals the keeper itself, so no grace period runs meanwhile.
TEST_F(ProcessTest, TheKeeperPassesSigtermOnToWhatLeftTheGroup) {
  const std::vector<pid_t> known = ostrel::test::children_of(::getpid());
  const fs::path heard = home_.path() / "heard";
  const std::string marker = "forwarded-" + std::to_string(::getpid());
  const fs::path ready = home_.path() / "ready";
  // A signal ignored as a shell starts stays ignored in it, so the program
  // ignores SIGTERM once what leaves its group has started.
  auto spec = shell("setsid -f sh -c \"trap 'echo TERM > " + heard.string() + "' TERM; : > " + ready.string() +
                    "; while :; do sleep 0.01; done\" " + marker + "; trap '' TERM; until [ -e " + ready.string() +
                    " ]; do sleep 0.01; done; echo ready; while :; do sleep 1; done");
  spec.die_with_parent = true;
  Collected out;
  auto child = ChildProcess::spawn(spec, {[&](std::string_view chunk) { out.append(chunk); }, {}});
  ASSERT_TRUE(child) << child.error();
  const std::vector<pid_t> others = other_children(known, child->pid());
  ASSERT_EQ(others.size(), 1u);
  ASSERT_TRUE(out.wait_for("ready\n"));
  ASSERT_EQ(::kill(others.front(), SIGTERM), 0);
  EXPECT_TRUE(eventually([&] { return fs::exists(heard); }));
  EXPECT_FALSE(child->try_wait()) << "SIGTERM alone does not end the run";
  ASSERT_EQ(::kill(others.front(), SIGHUP), 0);
  auto status = child->wait(hang_limit);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(ostrel::test::processes_marked(marker).empty());
}

}  // namespace
