#include "tools/exec/background_process.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "infra/clock.hpp"
#include "tools/exec/live_process_registry.hpp"

namespace ostrel::tools {

namespace {

void remove_processes(ExecRuntimeState& state, const std::vector<ManagedExecProcessPtr>& gone) {
  std::lock_guard lock(state.mutex);
  std::erase_if(state.processes, [&](const auto& p) { return std::find(gone.begin(), gone.end(), p) != gone.end(); });
}

}  // namespace

std::expected<ManagedExecProcessPtr, std::string> start_managed_process(ExecRuntimeState& state,
                                                                        ManagedExecProcessStart start,
                                                                        infra::ProcessSpec spec,
                                                                        infra::ChildOutputHandlers output) {
  spec.stdin_data.reset();
  spec.timeout.reset();
  auto child = infra::ChildProcess::spawn(spec, std::move(output));
  if (!child) return std::unexpected(fmt::format("EXEC_SPAWN_FAILED: failed to start '{}': {}", start.command, child.error()));

  auto process = std::make_shared<ManagedExecProcess>();
  process->process_id = new_exec_process_id();
  process->session_id = std::move(start.session_id);
  process->command = std::move(start.command);
  process->args = std::move(start.args);
  process->cwd_ref = std::move(start.cwd_ref);
  process->cwd = std::move(start.cwd);
  process->published_handles = std::move(start.published_handles);
  process->env_keys = std::move(start.env_keys);
  process->stdout_capture = std::move(start.stdout_capture);
  process->stderr_capture = std::move(start.stderr_capture);
  process->started_at_ms = infra::now_unix_millis();
  process->child = std::make_unique<infra::ChildProcess>(std::move(*child));
  process->stdin_open = true;

  insert_process(state, process);
  if (auto recorded = persist_live_process_snapshot(*process); !recorded) {
    (void)stop_process(*process);
    remove_processes(state, {process});
    return std::unexpected(recorded.error());
  }
  return process;
}

std::expected<std::size_t, std::string> stop_exec_processes_for_session(ExecRuntimeState& state,
                                                                        const std::string& session_id) {
  auto processes = collect_session_processes(state, session_id);
  for (const auto& process : processes) {
    if (auto stopped = stop_process(*process); !stopped) return std::unexpected(stopped.error());
  }
  remove_processes(state, processes);
  auto forgotten = forget_exec_records_for_session(session_id);
  if (!forgotten) return std::unexpected(forgotten.error());
  return std::max(processes.size(), *forgotten);
}

}  // namespace ostrel::tools
