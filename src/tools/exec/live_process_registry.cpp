#include "tools/exec/live_process_registry.hpp"

#include "infra/clock.hpp"

namespace ostrel::tools {

std::expected<PersistedExecRecord, std::string> build_persisted_exec_record_from_live(ManagedExecProcess& process) {
  auto ended = refresh_process_exit(process);
  if (!ended) return std::unexpected(ended.error());
  bool stdin_open = process_stdin_open(process);
  auto pid = process_os_pid(process);

  PersistedExecRecord record;
  record.process_id = process.process_id;
  record.session_id = process.session_id;
  record.command = process.command;
  record.args = process.args;
  record.cwd_ref = process.cwd_ref;
  record.cwd_path = process.cwd;
  record.output_handles = process.published_handles;
  record.env_keys = process.env_keys;
  record.started_at_ms = process.started_at_ms;
  record.last_seen_at_ms = infra::now_unix_millis();
  record.status = *ended ? (*ended)->status : "running";
  if (*ended) {
    record.exit_code = (*ended)->exit_code;
    record.finished_at_ms = (*ended)->finished_at_ms;
  }
  record.pid = pid;
  record.pid_start_ticks = process.pid_start_ticks;
  record.stdin_open = stdin_open;
  record.background = true;
  record.orphaned = false;
  return record;
}

std::expected<PersistedExecRecord, std::string> persist_live_process_snapshot(ManagedExecProcess& process) {
  auto record = build_persisted_exec_record_from_live(process);
  if (!record) return record;
  if (auto saved = upsert_exec_registry_record(*record); !saved) return std::unexpected(saved.error());
  return record;
}

std::expected<PersistedExecRegistry, std::string> load_exec_registry_for_query(ExecRuntimeState& state,
                                                                              UnparsableExecRegistry unparsable) {
  return load_exec_registry_reconciled([&state] { return live_process_ids(state); }, unparsable);
}

std::expected<PersistedExecRegistry, std::string> load_exec_registry_with_live_processes(
    ExecRuntimeState& state, std::span<const ManagedExecProcessPtr> live, UnparsableExecRegistry unparsable) {
  std::vector<PersistedExecRecord> records;
  records.reserve(live.size());
  for (const auto& process : live) {
    // A process whose state cannot be read keeps its earlier record.
    if (auto record = build_persisted_exec_record_from_live(*process)) records.push_back(std::move(*record));
  }
  return load_exec_registry_reconciled([&state] { return live_process_ids(state); }, unparsable, records);
}

std::expected<std::optional<PersistedExecRecord>, std::string> load_persisted_exec_record_for_session(
    ExecRuntimeState& state, const std::string& session_id, const std::string& process_id) {
  auto registry = load_exec_registry_for_query(state);
  if (!registry) return std::unexpected(registry.error());
  for (auto& record : registry->processes) {
    if (record.process_id == process_id && record.session_id == session_id) return std::move(record);
  }
  return std::nullopt;
}

}  // namespace ostrel::tools
