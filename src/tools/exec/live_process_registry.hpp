#pragma once
// The process registry seen together with the live table: records written
// from live processes, and the registry as the list and status actions read it.
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "tools/exec/managed_process.hpp"
#include "tools/exec/process_registry.hpp"

namespace ostrel::tools {

// The record of a live process as it stands now (its exit refreshed first).
std::expected<PersistedExecRecord, std::string> build_persisted_exec_record_from_live(ManagedExecProcess& process);

// Builds the record and upserts it into the registry; the record written.
std::expected<PersistedExecRecord, std::string> persist_live_process_snapshot(ManagedExecProcess& process);

// The registry cleaned against the sessions on disk and the live processes,
// saved when that changed it.
std::expected<PersistedExecRegistry, std::string> load_exec_registry_for_query(
    ExecRuntimeState& state, UnparsableExecRegistry unparsable = UnparsableExecRegistry::fail);

// load_exec_registry_for_query with the records of `live` (as they stand
// now) written in the same cycle: one read and one write of the registry for
// a list or a snapshot, however many processes live.
std::expected<PersistedExecRegistry, std::string> load_exec_registry_with_live_processes(
    ExecRuntimeState& state, std::span<const ManagedExecProcessPtr> live,
    UnparsableExecRegistry unparsable = UnparsableExecRegistry::fail);

// The session's record of the process, if the registry has one.
std::expected<std::optional<PersistedExecRecord>, std::string> load_persisted_exec_record_for_session(
    ExecRuntimeState& state, const std::string& session_id, const std::string& process_id);

}  // namespace ostrel::tools
