#pragma once
// The processes section of the control-plane snapshot: every live background
// process (of one session, or of all) and every registry record whose process
// is not live. Building it also refreshes the registry: each live process is
// persisted and the registry is reconciled, so orphans are marked.
#include <expected>
#include <optional>
#include <string>

#include "tools/exec/exec_control_plane_items.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::tools {

// Fails with the first live process's exit-refresh error or the registry's
// read error; a registry file that is not a registry is set aside and counts
// as empty. No partial snapshot is given. A failure to persist a live process is
// ignored.
std::expected<ExecProcessControlPlaneSnapshot, std::string> snapshot_exec_processes(
    ExecRuntimeState& state, const std::optional<std::string>& session_id);

}  // namespace ostrel::tools
