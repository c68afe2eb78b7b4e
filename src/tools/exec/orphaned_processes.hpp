#pragma once
// Background processes a run of the application left behind when it ended
// without stopping them (a crash, a kill): their registry records still say
// "running" or "orphaned". A record's process is stopped only while it is
// still the same process (its start time unchanged), never a later process
// that was given the same id; a record without a start time (written before
// it was kept) is never acted on.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "tools/exec/process_registry.hpp"

namespace ostrel::tools {

// At start, before any command runs: stops every such process's group and
// records it "killed"; a record whose process is gone becomes "exited". The
// number stopped.
std::expected<std::size_t, std::string> stop_exec_orphans_after_restart();

struct OrphanStop {
  PersistedExecRecord record;  // as saved afterwards
  std::string message;
};

// `exec stop` on a process only the registry knows (one locked cycle): stops
// it as above, or says it had already ended. None when the session has no
// such record; EXEC_PROCESS_UNMANAGED_AFTER_RESTART when it may still run but
// cannot be told from another process.
std::expected<std::optional<OrphanStop>, std::string> stop_orphaned_exec_record(const std::string& session_id,
                                                                               const std::string& process_id);

}  // namespace ostrel::tools
