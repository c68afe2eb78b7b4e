#pragma once
// The registry of background processes, `processes.json` in the exec folder:
// every managed background process is recorded there so that it is still
// described after the application restarts. The live table stays the truth
// for a process it holds; the file is only refreshed from it.
//
// Every read-change-save cycle on the file runs under one process-wide lock,
// so overlapping cycles neither lose nor bring back records.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "tools/exec/exec_published_path_handle.hpp"

namespace ostrel::tools {

inline constexpr std::size_t kExecRegistryMaxRecords = 200;
inline constexpr std::string_view kExecRecoveryNote =
    "Ostrel restarted before this background process could be reattached.";

struct PersistedExecRecord {
  std::string process_id;
  std::string session_id;
  std::string command;
  std::vector<std::string> args;
  std::string cwd_ref;
  std::string cwd_path;
  std::vector<ExecPublishedPathHandle> output_handles;
  std::vector<std::string> env_keys;
  std::uint64_t started_at_ms = 0;
  std::uint64_t last_seen_at_ms = 0;
  std::optional<std::uint64_t> finished_at_ms;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint32_t> pid;
  // The process's start time (clock ticks after boot): tells it from a later
  // process given the same id. Missing in records written before it was kept.
  std::optional<std::uint64_t> pid_start_ticks;
  std::string status;  // "running", "exited", "killed" or "orphaned"
  bool stdin_open = false;
  bool background = false;
  bool orphaned = false;
  std::optional<std::string> recovery_note;

  static constexpr infra::RecordForm form = infra::stored_record_form("PersistedExecRecord");
  static void describe(auto& f, auto& r) {
    f.required("process_id", r.process_id);
    f.required("session_id", r.session_id);
    f.required("command", r.command);
    f.required("args", r.args);
    f.required("cwd_ref", r.cwd_ref);
    f.required("cwd_path", r.cwd_path);
    f.defaulted("output_handles", r.output_handles);
    f.required("env_keys", r.env_keys);
    f.required("started_at_ms", r.started_at_ms);
    f.required("last_seen_at_ms", r.last_seen_at_ms);
    f.nullable("finished_at_ms", r.finished_at_ms);
    f.nullable("exit_code", r.exit_code);
    f.nullable("pid", r.pid);
    f.optional("pid_start_ticks", r.pid_start_ticks);
    f.required("status", r.status);
    f.required("stdin_open", r.stdin_open);
    f.required("background", r.background);
    f.required("orphaned", r.orphaned);
    f.nullable("recovery_note", r.recovery_note);
  }
};

struct PersistedExecRegistry {
  std::vector<PersistedExecRecord> processes;
  std::uint64_t updated_at_ms = 0;

  static constexpr infra::RecordForm form = infra::stored_record_form("PersistedExecRegistry");
  static void describe(auto& f, auto& r) {
    f.required("processes", r.processes);
    f.required("updated_at_ms", r.updated_at_ms);
  }
};

// `processes.json` in the exec folder (the folder is created).
std::expected<std::filesystem::path, std::string> exec_registry_path();

// The file as it is: a missing or blank file is the empty registry (and no
// file is made); "EXEC_REGISTRY_READ_FAILED: ..." when it cannot be read (its
// metadata included), "EXEC_REGISTRY_PARSE_FAILED: ..." when it is not a registry.
std::expected<PersistedExecRegistry, std::string> read_exec_registry();

// Writes an ordered and cut copy stamped with the current time, pretty-printed
// with two spaces and no final newline, through a temporary file renamed over
// the registry. The caller's registry is left as it was.
std::expected<void, std::string> save_exec_registry(const PersistedExecRegistry& registry);

// Newest `last_seen_at_ms` first (stable), then only the first 200.
void order_and_cut_exec_records(std::vector<PersistedExecRecord>& records);

// Replaces the record with the same process id in place, else appends; then orders and cuts.
void upsert_persisted_exec_record(std::vector<PersistedExecRecord>& records, PersistedExecRecord record);

// Marks background records still "running" but not live as orphaned, and
// orphaned records whose pid no longer exists as exited. True when the caller
// must save.
bool reconcile_unmanaged_registry_records(std::vector<PersistedExecRecord>& records,
                                          const std::set<std::string>& live_process_ids);

// One locked cycle: read, upsert `record`, save. An unreadable file is set
// aside as "processes.json.corrupt-<ms>" first, so it is neither lost nor
// left to block every later write.
std::expected<void, std::string> upsert_exec_registry_record(const PersistedExecRecord& record);

// One locked cycle: read (an unreadable file set aside), let `change` edit the
// records, save when it says it changed them.
std::expected<void, std::string> change_exec_registry(const std::function<bool(PersistedExecRegistry&)>& change);

// Removes the session's records (one locked cycle, saved only when something
// went); the number removed. An unreadable file is set aside, which removes
// nothing, so deleting a session is never blocked by a damaged registry.
std::expected<std::size_t, std::string> forget_exec_records_for_session(const std::string& session_id);

// What a query does with a registry file that is not a registry.
enum class UnparsableExecRegistry {
  fail,       // answers the parse error
  set_aside,  // moves it aside as "processes.json.corrupt-<ms>-..." and reads the empty registry
};

// One locked cycle for queries: read (errors returned, but see `unparsable`),
// upsert `live_records` (the live processes as they stand now), keep the
// records whose session still has a folder, reconcile against the live ids
// that `live_process_ids` gives (called under the registry lock), save when
// that changed anything or records were upserted: one read and at most one
// write however many processes live. A file that cannot be read always fails.
std::expected<PersistedExecRegistry, std::string> load_exec_registry_reconciled(
    const std::function<std::set<std::string>()>& live_process_ids,
    UnparsableExecRegistry unparsable = UnparsableExecRegistry::fail,
    std::span<const PersistedExecRecord> live_records = {});

}  // namespace ostrel::tools
