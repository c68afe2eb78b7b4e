#pragma once
// The low-level start of a child process behind ChildProcess: resolves the
// program, makes the pipes and calls posix_spawn. Use process.hpp instead.
#include <sys/types.h>

#include <expected>
#include <string>

#include "infra/process/process.hpp"
#include "infra/files/unique_fd.hpp"

namespace ostrel::infra {

// The processes of one started run, by their pids.
struct RunProcesses {
  pid_t program = -1;  // the run's program; also the id of its process group
  // The run's keeper (run_init.hpp; -1: none), this process's child and the
  // program's parent: its end is the run's, after everything below it, and
  // says how the program ended.
  pid_t keeper = -1;
  // Process 1 of the program's own PID namespace (-1: none), this process's
  // child beside the program, reaped after it.
  pid_t init = -1;
};

// This process's child whose end is the run's: the keeper, or the program.
pid_t awaited_child(const RunProcesses& run);

// Sends SIGTERM or SIGKILL to the run: through its keeper (which passes
// SIGTERM on, and for SIGKILL ends everything below it), else to the
// program's group. Once the awaited child has been reaped it must not be
// called (its pid may name another process by then).
void signal_run(const RunProcesses& run, int signal);

// Reaps the awaited child (waiting for it to end) and then process 1.
void reap_run(const RunProcesses& run);

struct SpawnedChild {
  RunProcesses run;
  UniqueFd stdin_write;     // non-blocking, close-on-exec
  UniqueFd stdout_read;     // non-blocking, close-on-exec
  UniqueFd stderr_read;     // non-blocking, close-on-exec
};

std::expected<SpawnedChild, std::string> spawn_child(const ProcessSpec& spec);

}  // namespace ostrel::infra
