#include "tools/exec/background_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include <thread>

#include "infra/process/child_environment.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/exec/captured_exec_output.hpp"
#include "tools/exec/live_process_registry.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BackgroundProcesses : public ::testing::Test {
 protected:
  // Starts `sh -c script` for `session` with its output collected in `out`.
  ManagedExecProcessPtr start(const std::string& script, const std::string& session = "s1") {
    auto started = try_start(script, session);
    EXPECT_TRUE(started) << started.error();
    return started ? *started : nullptr;
  }
  std::expected<ManagedExecProcessPtr, std::string> try_start(const std::string& script, const std::string& session) {
    infra::ProcessSpec spec{.program = "sh", .arguments = {"-c", script}, .working_dir = home.path(),
                            .environment = infra::child_process_environment()};
    ManagedExecProcessStart run{.session_id = session, .command = "sh", .args = spec.arguments, .cwd_ref = "@session",
                                .cwd = home.path().string(), .env_keys = {"FOO"}};
    auto output = std::make_shared<std::string>();
    outputs.push_back(output);
    auto mutex = output_mutex;
    return start_managed_process(state, std::move(run), std::move(spec),
                                 {.on_stdout = [output, mutex](std::string_view chunk) {
                                   std::lock_guard lock(*mutex);
                                   output->append(chunk);
                                 }});
  }
  // Refreshes until the process is seen to end (the test's own time-out only).
  std::optional<ExecExitSnapshot> wait_for_exit(ManagedExecProcess& process) {
    for (int i = 0; i < 1000; ++i) {
      auto ended = refresh_process_exit(process);
      if (!ended || *ended) return ended ? *ended : std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  std::string output(std::size_t i) {
    std::lock_guard lock(*output_mutex);
    return *outputs[i];
  }
  std::vector<PersistedExecRecord> registry() {
    auto read = read_exec_registry();
    EXPECT_TRUE(read) << read.error();
    return read ? read->processes : std::vector<PersistedExecRecord>{};
  }
  static ExecStdinBytes bytes(std::optional<std::string> payload) {
    return [payload] { return std::expected<std::optional<std::string>, std::string>(payload); };
  }

  test::TempHome home;
  ExecRuntimeState state;
  std::shared_ptr<std::mutex> output_mutex = std::make_shared<std::mutex>();
  std::vector<std::shared_ptr<std::string>> outputs;
};

TEST_F(BackgroundProcesses, StartRecordsTheProcessInTheTableAndTheRegistry) {
  auto a = start("sleep 30");
  auto b = start("sleep 30");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->process_id.size(), 41u);
  EXPECT_TRUE(a->process_id.starts_with("exec-"));
  EXPECT_NE(a->process_id, b->process_id);

  auto found = lookup_process(state, "s1", a->process_id);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, a);
  auto records = registry();
  ASSERT_EQ(records.size(), 2u);
  const auto& record = records[0].process_id == a->process_id ? records[0] : records[1];
  EXPECT_EQ(record.status, "running");
  EXPECT_EQ(record.env_keys, std::vector<std::string>{"FOO"});
  EXPECT_TRUE(record.stdin_open);
  EXPECT_TRUE(record.pid);
  EXPECT_TRUE(record.background);
}

TEST_F(BackgroundProcesses, LookupRefusesUnknownIdsAndOtherSessionsProcesses) {
  auto a = start("sleep 30", "other");
  ASSERT_TRUE(a);
  auto unknown = lookup_process(state, "s1", "exec-nothing");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "EXEC_PROCESS_NOT_FOUND: 'exec-nothing'");
  auto foreign = lookup_process(state, "s1", a->process_id);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "EXEC_PROCESS_SCOPE_VIOLATION: process '" + a->process_id + "' does not belong to this session");
}

TEST_F(BackgroundProcesses, StdinWritesReachTheChildAndClosingEndsTheirRoad) {
  auto cat = start("cat");
  ASSERT_TRUE(cat);
  auto wrote = write_process_stdin(*cat, bytes("hello\n"), false);
  ASSERT_TRUE(wrote) << wrote.error();
  EXPECT_EQ(wrote->bytes_written, 6u);
  EXPECT_EQ(wrote->message, "Wrote stdin payload to managed process.");
  EXPECT_TRUE(process_stdin_open(*cat));

  auto closed = write_process_stdin(*cat, bytes(std::nullopt), true);
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(closed->bytes_written, 0u);
  EXPECT_TRUE(closed->closed_stdin);
  EXPECT_EQ(closed->message, "Closed stdin for managed process.");
  EXPECT_FALSE(process_stdin_open(*cat));

  // cat ends once its input is closed; a write is then refused as exited,
  // whatever its arguments, and the exit is recorded.
  auto ended = wait_for_exit(*cat);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, "exited");
  EXPECT_EQ(ended->exit_code, 0);
  EXPECT_EQ(output(0), "hello\n");
  auto refused = write_process_stdin(*cat, bytes(std::nullopt), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "EXEC_PROCESS_EXITED: cannot write to exited process '" + cat->process_id + "'");
}

TEST_F(BackgroundProcesses, AWriteAfterStdinWasClosedIsRefusedAndArgumentErrorsPassOn) {
  auto sleeper = start("sleep 30");
  ASSERT_TRUE(sleeper);
  auto bad = write_process_stdin(*sleeper, [] { return std::expected<std::optional<std::string>, std::string>(
                                                    std::unexpected("EXEC_ARGS_INVALID: bad")); },
                                 false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "EXEC_ARGS_INVALID: bad");
  auto both = write_process_stdin(*sleeper, bytes("x\n"), true);
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->message, "Wrote stdin payload and closed stdin.");
  auto again = write_process_stdin(*sleeper, bytes("y"), false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "EXEC_STDIN_CLOSED: process '" + sleeper->process_id + "' no longer accepts stdin");
}

TEST_F(BackgroundProcesses, StopKillsOnceAndReportsAnEarlierExit) {
  auto sleeper = start("sleep 30");
  auto three = start("exit 3");
  ASSERT_TRUE(sleeper && three);

  auto stopped = stop_process(*sleeper);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, "Stopped managed background process.");
  auto killed = refresh_process_exit(*sleeper);
  ASSERT_TRUE(killed && *killed);
  EXPECT_EQ((*killed)->status, "killed");
  EXPECT_FALSE((*killed)->exit_code);
  EXPECT_FALSE(process_stdin_open(*sleeper));
  EXPECT_EQ(*stop_process(*sleeper), "Process already exited with code -1.");

  ASSERT_TRUE(wait_for_exit(*three));
  EXPECT_EQ(*stop_process(*three), "Process already exited with code 3.");
  auto record = persist_live_process_snapshot(*three);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->status, "exited");
  EXPECT_EQ(record->exit_code, 3);
  EXPECT_FALSE(record->pid);
  EXPECT_FALSE(record->stdin_open);
  EXPECT_TRUE(record->finished_at_ms);
}

// Alive and not a zombie waiting to be reaped.
bool is_running(pid_t pid) {
  auto stat = test::read_text(fs::path("/proc") / std::to_string(pid) / "stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(BackgroundProcesses, StoppingAnEndedProcessStillEndsWhatItLeftRunning) {
  // The grandchild gets its own output so the shell's exit is seen at once.
  auto parent = start("sleep 60 >/dev/null 2>&1 & echo $!");
  ASSERT_TRUE(parent);
  ASSERT_TRUE(wait_for_exit(*parent));
  pid_t grandchild = std::stoi(output(0));
  ASSERT_TRUE(is_running(grandchild));

  EXPECT_EQ(*stop_process(*parent), "Process already exited with code 0.");
  for (int i = 0; i < 500 && is_running(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(is_running(grandchild));
}

TEST_F(BackgroundProcesses, StoppingASessionStopsItsProcessesAndForgetsItsRecords) {
  auto a = start("sleep 30");
  auto b = start("sleep 30");
  auto other = start("sleep 30", "s2");
  ASSERT_TRUE(a && b && other);
  PersistedExecRecord earlier = *build_persisted_exec_record_from_live(*a);
  earlier.process_id = "exec-from-before";
  ASSERT_TRUE(upsert_exec_registry_record(earlier));

  auto count = stop_exec_processes_for_session(state, "s1");
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 3u);  // three records went, two live processes
  EXPECT_EQ((*refresh_process_exit(*a))->status, "killed");
  EXPECT_FALSE(lookup_process(state, "s1", a->process_id));
  EXPECT_TRUE(lookup_process(state, "s2", other->process_id));
  auto records = registry();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].process_id, other->process_id);

  // A session with nothing live still has its records forgotten.
  ASSERT_TRUE(upsert_exec_registry_record(earlier));
  EXPECT_EQ(*stop_exec_processes_for_session(state, "s1"), 1u);
  EXPECT_EQ(registry().size(), 1u);
}

TEST_F(BackgroundProcesses, AStartTheRegistryCannotRecordStopsItsChild) {
  // The exec folder is a file: the registry cannot be written.
  fs::create_directories(home.user_data_root());
  test::write_text(home.user_data_root() / "exec", "not a folder");
  auto pid_file = home.path() / "pid";
  // Written aside and renamed, so the pid file is never seen half written.
  auto started = try_start("echo $$ > '" + pid_file.string() + ".tmp' && mv '" + pid_file.string() + ".tmp' '" +
                               pid_file.string() + "'; exec sleep 30",
                           "s1");
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
  {
    std::lock_guard lock(state.mutex);
    EXPECT_TRUE(state.processes.empty());
  }
  // Killed and reaped: if it got as far as writing its pid, no such process remains.
  if (fs::exists(pid_file)) {
    errno = 0;
    EXPECT_NE(::kill(std::stoi(test::read_text(pid_file)), 0), 0);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST_F(BackgroundProcesses, ASpawnFailureNamesTheCommand) {
  ManagedExecProcessStart run{.session_id = "s1", .command = "no-such-program-here"};
  auto started = start_managed_process(state, run, {.program = "no-such-program-here", .environment = infra::child_process_environment()}, {});
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("EXEC_SPAWN_FAILED: failed to start 'no-such-program-here': ")) << started.error();
}

TEST_F(BackgroundProcesses, AfterARestartTheRegistryReportsProcessesItCannotControl) {
  fs::create_directories(home.user_data_root() / "sessions" / "s1");
  auto sleeper = start("sleep 30");
  auto done = start("true");
  ASSERT_TRUE(sleeper && done);
  ASSERT_TRUE(wait_for_exit(*done));
  ASSERT_TRUE(persist_live_process_snapshot(*done));
  auto running_pid = *process_os_pid(*sleeper);

  ExecRuntimeState restarted;  // the table of a new run of the application
  auto orphan = load_persisted_exec_record_for_session(restarted, "s1", sleeper->process_id);
  ASSERT_TRUE(orphan) << orphan.error();
  ASSERT_TRUE(*orphan);
  EXPECT_EQ((*orphan)->status, "orphaned");
  EXPECT_EQ((*orphan)->pid, running_pid);
  EXPECT_EQ((*orphan)->recovery_note, std::string(kExecRecoveryNote));
  auto exited = load_persisted_exec_record_for_session(restarted, "s1", done->process_id);
  ASSERT_TRUE(exited && *exited);
  EXPECT_EQ((*exited)->status, "exited");
  auto foreign = load_persisted_exec_record_for_session(restarted, "s2", sleeper->process_id);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);

  // Once the orphan's process is gone, the next query reports it exited.
  ASSERT_TRUE(stop_process(*sleeper));
  {
    std::lock_guard lock(sleeper->child_mutex);
    sleeper->child.reset();  // reaped, as when its session is deleted
  }
  auto gone = load_persisted_exec_record_for_session(restarted, "s1", sleeper->process_id);
  ASSERT_TRUE(gone && *gone);
  EXPECT_EQ((*gone)->status, "exited");
  EXPECT_FALSE((*gone)->recovery_note);
}

TEST_F(BackgroundProcesses, ABackgroundRunWritesItsStreamsToFilesAndCapturesWithoutTheAppsSecrets) {
  home.set_env("OSTREL_SECRET_SETTING", "hidden");
  auto session_dir = home.user_data_root() / "sessions" / "s1";
  fs::create_directories(session_dir);
  ExecBackgroundRun run{.session_id = "s1", .request_id = "req 7", .tool_call_id = "call-1", .command = "sh",
                        .args = {"-c", "printf 'out:%s:%s' \"$GREETING\" \"${OSTREL_SECRET_SETTING:-none}\"; printf err >&2"},
                        .cwd_ref = "@session", .cwd_path = session_dir};
  run.env = *normalize_exec_env(std::map<std::string, std::string>{{"LANG", "C.UTF-8"}});
  run.env.vars["GREETING"] = "hi";
  auto process = start_background_command(state, session_dir, run);
  ASSERT_TRUE(process) << process.error();
  ASSERT_TRUE(wait_for_exit(**process));

  auto out = (*process)->stdout_capture->snapshot();
  EXPECT_EQ(out.tail, "out:hi:none");
  EXPECT_EQ(out.total_bytes, 11u);
  auto stdout_file = session_dir / "tool_outputs" / "exec" / "req_7" / "call-1" / "stdout.txt";
  EXPECT_EQ(test::read_text(stdout_file), "out:hi:none");
  EXPECT_EQ(test::read_text(stdout_file.parent_path() / "stderr.txt"), "err");
  const auto& handles = (*process)->published_handles;
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles[0].handle, "@tool:call-1:stdout");
  EXPECT_EQ(handles[1].handle, "@tool:call-1:stderr");
  EXPECT_EQ((*process)->env_keys, std::vector<std::string>{"LANG"});
}

TEST_F(BackgroundProcesses, AStreamFileThatCannotBeMadeStartsNothing) {
  auto session_dir = home.path() / "session";
  test::write_text(session_dir / "tool_outputs", "a file where a folder belongs");
  ExecBackgroundRun run{.session_id = "s1", .request_id = "r", .tool_call_id = "c", .command = "true",
                        .cwd_ref = "@session", .cwd_path = home.path()};
  auto process = start_background_command(state, session_dir, run);
  ASSERT_FALSE(process);
  EXPECT_TRUE(process.error().starts_with("EXEC_STREAM_ARTIFACT_CREATE_FAILED: ")) << process.error();
  EXPECT_TRUE(state.processes.empty());
}

}  // namespace
}  // namespace ostrel::tools
