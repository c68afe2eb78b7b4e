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
  // Process 1 of the child's own PID namespace (-1: it has none), a child of
  // this process too, reaped after it (`reap_spawned`).
  pid_t namespace_init = -1;
  UniqueFd stdin_write;     // non-blocking, close-on-exec
  UniqueFd stdout_read;     // non-blocking, close-on-exec
  UniqueFd stderr_read;     // non-blocking, close-on-exec
};

std::expected<SpawnedChild, std::string> spawn_child(const ProcessSpec& spec);

// Reaps the child (waiting for it to end) and then its namespace's process 1.
void reap_spawned(pid_t pid, pid_t namespace_init);

}  // namespace ostrel::infra
