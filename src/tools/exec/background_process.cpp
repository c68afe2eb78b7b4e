#include "tools/exec/background_process.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "infra/clock.hpp"
#include "infra/process/process_identity.hpp"
#include "tools/exec/captured_exec_output.hpp"
#include "tools/exec/exec_command_env.hpp"
#include "tools/exec/exec_stream_artifacts.hpp"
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
  process->pid_start_ticks = infra::process_start_ticks(child->pid());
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

std::expected<ManagedExecProcessPtr, std::string> start_background_command(ExecRuntimeState& state,
                                                                           const std::filesystem::path& session_dir,
                                                                           const ExecBackgroundRun& run) {
  auto stdout_artifact = create_empty_exec_stream_artifact(session_dir, run.request_id, run.tool_call_id, "stdout");
  if (!stdout_artifact) return std::unexpected(stdout_artifact.error());
  auto stderr_artifact = create_empty_exec_stream_artifact(session_dir, run.request_id, run.tool_call_id, "stderr");
  if (!stderr_artifact) return std::unexpected(stderr_artifact.error());
  auto stdout_file = open_exec_stream_artifact_append(*stdout_artifact);
  if (!stdout_file) return std::unexpected(stdout_file.error());
  auto stderr_file = open_exec_stream_artifact_append(*stderr_artifact);
  if (!stderr_file) return std::unexpected(stderr_file.error());

  ManagedExecProcessStart start{.session_id = run.session_id, .command = run.command, .args = run.args,
                                .cwd_ref = run.cwd_ref, .cwd = run.cwd_path.string(),
                                .published_handles = run.output_handles, .env_keys = run.env.keys};
  start.published_handles.push_back(stdout_artifact->path_handle());
  start.published_handles.push_back(stderr_artifact->path_handle());
  start.stdout_capture = std::make_shared<CapturedExecOutput>(*stdout_artifact);
  start.stderr_capture = std::make_shared<CapturedExecOutput>(*stderr_artifact);

  infra::ProcessSpec spec{.program = resolve_exec_command_path(run.command, run.cwd_path, run.env),
                          .arguments = run.args, .working_dir = run.cwd_path};
  spec.confinement = run.confinement;
  // Ended with the core, with whatever it started.
  spec.die_with_parent = true;
  apply_exec_command_env(spec, run.env);
  infra::ChildOutputHandlers output{
      .on_stdout = [capture = spawn_output_capture(start.stdout_capture, std::move(*stdout_file)),
                    keep = run.keep_alive](std::string_view chunk) { capture(chunk); },
      .on_stderr = spawn_output_capture(start.stderr_capture, std::move(*stderr_file))};
  return start_managed_process(state, std::move(start), std::move(spec), std::move(output));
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

bool stop_exec_processes_for_exit(ExecRuntimeState& state, infra::Deadline deadline) {
  bool all_ended = finish_stopping_all_processes(state, deadline);
  std::vector<ManagedExecProcessPtr> processes;
  {
    std::lock_guard lock(state.mutex);
    processes = state.processes;
  }
  for (const auto& process : processes) all_ended = persist_live_process_snapshot(*process).has_value() && all_ended;
  return all_ended;
}

}  // namespace ostrel::tools
