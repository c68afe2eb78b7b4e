#pragma once
// Telling whether a process id still names the process we started, for
// processes we are not the parent of (children of a run that crashed): a
// process id is reused, its start time (in clock ticks after boot) is not.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel::infra {

// Field 22 of /proc/<pid>/stat; none when there is no such process, it has
// already ended (a zombie) or the file cannot be read.
std::optional<std::uint64_t> process_start_ticks(pid_t pid);

struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t start_ticks = 0;
};

// Stops each process group whose leader is still the process named: SIGTERM
// to every such group at once, then SIGKILL to those whose leader has not
// ended after the kill grace period. Per entry, whether it was still that
// process (nothing is sent to a leader that is gone or is another process).
std::vector<bool> stop_process_groups_if_same(const std::vector<ProcessIdentity>& leaders);

}  // namespace ostrel::infra
