#include "tools/exec/orphaned_processes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/process/process_identity.hpp"
#include "tools/exec/policy/exec_unmanaged_process_error.hpp"

namespace ostrel::tools {
namespace {

bool may_still_run(const PersistedExecRecord& record) {
  return record.background && (record.status == "running" || record.status == "orphaned");
}

std::optional<infra::ProcessIdentity> identity_of(const PersistedExecRecord& record) {
  if (!record.pid || !record.pid_start_ticks || *record.pid < 1 || *record.pid > static_cast<std::uint32_t>(INT_MAX)) {
    return std::nullopt;
  }
  return infra::ProcessIdentity{.pid = static_cast<pid_t>(*record.pid), .start_ticks = *record.pid_start_ticks};
}

void record_ended(PersistedExecRecord& record, bool stopped) {
  auto now = infra::now_unix_millis();
  record.status = stopped ? "killed" : "exited";
  record.stdin_open = false;
  record.orphaned = false;
  record.finished_at_ms = now;
  record.last_seen_at_ms = now;
  record.recovery_note.reset();
}

}  // namespace

std::expected<std::size_t, std::string> stop_exec_orphans_after_restart() {
  std::size_t stopped_count = 0;
  auto changed = change_exec_registry([&](PersistedExecRegistry& registry) {
    std::vector<PersistedExecRecord*> records;
    std::vector<infra::ProcessIdentity> leaders;
    for (auto& record : registry.processes) {
      auto identity = identity_of(record);
      if (!may_still_run(record) || !identity) continue;
      records.push_back(&record);
      leaders.push_back(*identity);
    }
    auto stopped = infra::stop_process_groups_if_same(leaders);
    for (std::size_t i = 0; i < records.size(); ++i) record_ended(*records[i], stopped[i]);
    stopped_count = static_cast<std::size_t>(std::count(stopped.begin(), stopped.end(), true));
    return !records.empty();
  });
  if (!changed) return std::unexpected(changed.error());
  if (stopped_count > 0) infra::log_args("INFO", "[exec] Stopped {} background process(es) left from the last run", stopped_count);
  return stopped_count;
}

std::expected<std::optional<OrphanStop>, std::string> stop_orphaned_exec_record(const std::string& session_id,
                                                                               const std::string& process_id) {
  std::optional<OrphanStop> outcome;
  std::optional<std::string> refused;
  auto changed = change_exec_registry([&](PersistedExecRegistry& registry) {
    auto found = std::find_if(registry.processes.begin(), registry.processes.end(), [&](const auto& record) {
      return record.process_id == process_id && record.session_id == session_id;
    });
    if (found == registry.processes.end()) return false;
    PersistedExecRecord& record = *found;
    if (!may_still_run(record)) {
      outcome = OrphanStop{record, record.status == "killed"
                                       ? std::string("Process was already stopped.")
                                       : fmt::format("Process already exited with code {}.", record.exit_code.value_or(-1))};
      return false;
    }
    auto identity = identity_of(record);
    if (!identity) {
      refused = build_unmanaged_process_error(record.process_id, record.recovery_note);
      return false;
    }
    bool stopped = infra::stop_process_groups_if_same({*identity}).front();
    record_ended(record, stopped);
    outcome = OrphanStop{record, stopped ? "Stopped background process left from before the restart."
                                         : "Process had already exited."};
    return true;
  });
  if (!changed) return std::unexpected(changed.error());
  if (refused) return std::unexpected(*refused);
  return outcome;
}

}  // namespace ostrel::tools
