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
  UniqueFd stdin_write;     // non-blocking, close-on-exec
  UniqueFd stdout_read;     // non-blocking, close-on-exec
  UniqueFd stderr_read;     // non-blocking, close-on-exec
};

std::expected<SpawnedChild, std::string> spawn_child(const ProcessSpec& spec);

}  // namespace ostrel::infra
