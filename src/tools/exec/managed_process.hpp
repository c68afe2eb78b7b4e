#pragma once
// The live background processes of the exec tool: the application-wide table
// (`ExecRuntimeState`), one live process (`ManagedExecProcess`) and its end
// state, and the operations that find, refresh, feed and stop them.
//
// Locks: the table lock is held only to insert, look up, collect or remove;
// per process `child`, `stdin` and `exit` are each taken alone, never two at
// once. Nothing watches a child: its end is noticed when something refreshes it.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "infra/process/process.hpp"
#include "tools/exec/exec_published_path_handle.hpp"

namespace ostrel::tools {

class CapturedExecOutput;

struct ExecExitSnapshot {
  std::string status;  // "exited" or "killed"
  std::optional<std::int32_t> exit_code;
  std::uint64_t finished_at_ms = 0;
};

struct ManagedExecProcess {
  std::string process_id;  // "exec-" and a lower-case v4 UUID
  std::string session_id;
  std::string command;  // as the run received it, trimmed
  std::vector<std::string> args;
  std::string cwd_ref;
  std::string cwd;
  // The run's output handles, then the stdout and stderr stream files' handles.
  std::vector<ExecPublishedPathHandle> published_handles;
  std::vector<std::string> env_keys;  // names only; values are never kept
  std::shared_ptr<CapturedExecOutput> stdout_capture;
  std::shared_ptr<CapturedExecOutput> stderr_capture;
  std::uint64_t started_at_ms = 0;
  std::optional<std::uint64_t> pid_start_ticks;  // of the child, read right after the spawn

  // Destroying the child kills its process group (kill on drop).
  std::mutex child_mutex;
  std::unique_ptr<infra::ChildProcess> child;

  std::mutex stdin_mutex;
  bool stdin_open = false;

  std::mutex exit_mutex;
  std::optional<ExecExitSnapshot> exit;
  bool kill_sent = false;  // an end by a signal after the kill is "killed", whoever reaps the child
};

using ManagedExecProcessPtr = std::shared_ptr<ManagedExecProcess>;

// Application-managed: registered once at start-up, shared by every session.
struct ExecRuntimeState {
  std::mutex mutex;
  // Insertion order is kept so a session's processes are collected in table order.
  std::vector<ManagedExecProcessPtr> processes;
};

// "exec-" followed by a new random UUID.
std::string new_exec_process_id();

// Adds the process, replacing an entry with the same id.
void insert_process(ExecRuntimeState& state, ManagedExecProcessPtr process);

// The live process, or "EXEC_PROCESS_NOT_FOUND: '{id}'", or
// "EXEC_PROCESS_SCOPE_VIOLATION: process '{id}' does not belong to this session".
std::expected<ManagedExecProcessPtr, std::string> lookup_process(ExecRuntimeState& state, const std::string& session_id,
                                                                 const std::string& process_id);

// The session's live processes, in table order.
std::vector<ManagedExecProcessPtr> collect_session_processes(ExecRuntimeState& state, const std::string& session_id);

// The ids of every live process of every session.
std::set<std::string> live_process_ids(ExecRuntimeState& state);

bool process_stdin_open(ManagedExecProcess& process);

// The end state, recorded first when the child has just ended; none while it runs.
std::expected<std::optional<ExecExitSnapshot>, std::string> refresh_process_exit(ManagedExecProcess& process);

// The operating-system id while the child has not been seen to end.
std::optional<std::uint32_t> process_os_pid(ManagedExecProcess& process);

struct ExecStdinWrite {
  std::size_t bytes_written = 0;
  bool closed_stdin = false;
  std::string message;
};

// The bytes a write sends (none: nothing to send), or the arguments' error.
using ExecStdinBytes = std::function<std::expected<std::optional<std::string>, std::string>()>;

// Fails with EXEC_PROCESS_EXITED for an ended process whatever the arguments;
// then takes the bytes from `bytes` (its error returned), sends them and
// closes stdin with `close_stdin`. EXEC_STDIN_CLOSED once stdin is closed;
// EXEC_WRITE_FAILED leaves stdin as it was. Writes to one process never interleave.
std::expected<ExecStdinWrite, std::string> write_process_stdin(ManagedExecProcess& process,
                                                               const ExecStdinBytes& bytes, bool close_stdin);

// Kills a running process's group and waits for it, recording "killed"; an
// ended process keeps its end state, and what it left running in its group is
// killed. The message for the stop result.
std::expected<std::string, std::string> stop_process(ManagedExecProcess& process);

// Starts killing the group of every live process of every session at once
// (SIGTERM, SIGKILL after the grace period) and returns.
void begin_stopping_all_processes(ExecRuntimeState& state);

// Waits until `deadline` for the groups `begin_stopping_all_processes`
// killed, recording each that ended as `stop_process` does. True when all ended.
bool finish_stopping_all_processes(ExecRuntimeState& state, infra::Deadline deadline);

}  // namespace ostrel::tools
