/*
 * Builds one list of items from two sources, the live process table and the registry file. Live
 * processes come first, latest start first, each with its exit state refreshed and its output
 * tails cut to previews. The registry is then loaded together with those same processes, and a
 * record is added only when its id was not already listed. A failed exit refresh or registry load
 * ends the call without a partial list.
 */
#include "tools/exec/process_snapshot.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "infra/text/shared_text.hpp"
#include "tools/exec/captured_exec_output.hpp"
#include "tools/exec/live_process_registry.hpp"
#include "tools/exec/persisted_process_payloads.hpp"
#include "tools/exec/process_payloads.hpp"

namespace ostrel::tools {
namespace {

std::vector<ManagedExecProcessPtr> collect_processes(ExecRuntimeState& state,
                                                     const std::optional<std::string>& session_id) {
  if (session_id) return collect_session_processes(state, *session_id);
  // The list is copied under the lock, so the snapshot then walks its own copy and does not hold
  // the table while it refreshes exits.
  std::lock_guard lock(state.mutex);
  return state.processes;
}

}  // namespace

std::expected<ExecProcessControlPlaneSnapshot, std::string> snapshot_exec_processes(
    ExecRuntimeState& state, const std::optional<std::string>& session_id) {
  auto live = collect_processes(state, session_id);
  std::ranges::stable_sort(live, std::ranges::greater{}, [](const auto& p) { return p->started_at_ms; });

  std::vector<ExecProcessControlPlaneItem> items;
  std::set<std::string> live_ids;
  for (const auto& process : live) {
    live_ids.insert(process->process_id);
    auto exit = refresh_process_exit(*process);
    if (!exit) return std::unexpected(exit.error());
    auto out = snapshot_of(process->stdout_capture);
    auto err = snapshot_of(process->stderr_capture);
    ExecProcessControlPlaneItem item;
    item.process_id = process->process_id;
    item.session_id = process->session_id;
    // No exit yet means "running", and finished_at_ms and exit_code then stay unset.
    item.status = *exit ? (*exit)->status : std::string("running");
    item.command = process->command;
    item.args = process->args;
    item.cwd_ref = process->cwd_ref;
    item.cwd = process->cwd;
    item.stdin_open = process_stdin_open(*process);
    item.pid = process_os_pid(*process);
    item.started_at_ms = process->started_at_ms;
    if (*exit) {
      item.finished_at_ms = (*exit)->finished_at_ms;
      item.exit_code = (*exit)->exit_code;
    }
    item.env_keys = process->env_keys;
    item.stdout_preview = infra::truncate_chars(out.tail, kExecPreviewMaxChars);
    item.stderr_preview = infra::truncate_chars(err.tail, kExecPreviewMaxChars);
    item.stdout_truncated = out.truncated;
    item.stderr_truncated = err.truncated;
    item.registry_scope = exec_scope_live;
    items.push_back(std::move(item));
  }

  // A damaged file is set aside (kept) so that one bad write does not fail
  // every snapshot until someone removes it.
  auto registry = load_exec_registry_with_live_processes(state, live, UnparsableExecRegistry::set_aside);
  if (!registry) return std::unexpected(registry.error());
  for (const auto& record : registry->processes) {
    // The registry covers all sessions, so a snapshot of one session must filter here.
    if (session_id && record.session_id != *session_id) continue;
    // The load also records the live processes, so without this check each would be listed twice.
    if (live_ids.contains(record.process_id)) continue;
    items.push_back(build_persisted_process_control_plane_item(record));
  }
  return assemble_exec_process_snapshot(std::move(items));
}

}  // namespace ostrel::tools
