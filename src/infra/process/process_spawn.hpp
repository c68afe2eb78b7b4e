#pragma once
// The low-level start of a child process behind ChildProcess: resolves the
// program, makes the pipes and calls posix_spawn. Use process.hpp instead.
#include <sys/types.h>

#include <expected>
#include <string>

#include "infra/process/process.hpp"
#include "infra/files/unique_fd.hpp"

namespace ostrel::infra {

struct SpawnedChild {
  pid_t pid = -1;           // also the id of the child's process group
  // The run's init program (run_init.hpp; -1: none): process 1 of the child's
  // own PID namespace, or the guard of its process group. A child of this
  // process too, reaped after it (`reap_spawned`).
  pid_t run_init = -1;
  UniqueFd stdin_write;     // non-blocking, close-on-exec
  UniqueFd stdout_read;     // non-blocking, close-on-exec
  UniqueFd stderr_read;     // non-blocking, close-on-exec
};

std::expected<SpawnedChild, std::string> spawn_child(const ProcessSpec& spec);

// Reaps the child (waiting for it to end) and then its run's init program.
void reap_spawned(pid_t pid, pid_t run_init);

}  // namespace ostrel::infra
