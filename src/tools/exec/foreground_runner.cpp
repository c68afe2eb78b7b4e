#include "tools/exec/foreground_runner.hpp"

#include <fmt/core.h>

#include <chrono>

#include "infra/process/process.hpp"
#include "tools/exec/exec_command_env.hpp"
#include "tools/exec/exec_result_fields.hpp"
#include "tools/exec/exec_stdio_limit.hpp"
#include "tools/exec/exec_stream_capture.hpp"
#include "tools/exec/policy/exec_command_preview.hpp"

namespace ostrel::tools {
namespace {

// The child layer's reason without its own "Failed to start "<program>": " lead.
std::string start_failure_reason(const std::string& error, const std::string& program) {
  std::string lead = fmt::format("Failed to start \"{}\": ", program);
  return error.starts_with(lead) ? error.substr(lead.size()) : error;
}

std::string timeout_failure(const ForegroundRun& run, const ExecForegroundStreams& streams) {
  infra::Json failure = infra::Json::object();
  failure["success"] = false;
  failure["action"] = "run";
  failure["status"] = "timeout";
  failure["command"] = run.command;
  failure["args"] = run.args;
  failure["cwd_ref"] = run.cwd_ref;
  failure["cwd"] = run.cwd;
  failure["timeout_sec"] = run.timeout_sec;
  attach_exec_stream_fields(failure, streams);
  failure["message"] = fmt::format("EXEC_TIMEOUT: command exceeded {} seconds", run.timeout_sec);
  failure["retryable"] = false;
  attach_exec_output_fields(failure, streams.published_handles);
  attach_exec_stream_artifact_fields(failure, streams.stream_artifacts);
  return infra::json_dump(failure);
}

}  // namespace

std::expected<infra::Json, std::string> run_foreground_command(const runtime::ToolSessionState& state,
                                                                const ForegroundRun& run, std::stop_token token) {
  auto started = std::chrono::steady_clock::now();
  infra::ProcessSpec spec;
  spec.program = resolve_exec_command_path(run.command, run.cwd, run.env);
  spec.arguments = run.args;
  spec.working_dir = run.cwd;
  spec.confinement = run.confinement;
  // Ended with the core, with whatever it started.
  spec.die_with_parent = true;
  apply_exec_command_env(spec, run.env);
  // The time-out kills the whole process group, and once the program has ended
  // its pipes are drained for a short time only, so a descendant that keeps
  // them open cannot hold the call.
  spec.timeout = std::chrono::seconds(run.timeout_sec);

  // Filled on this thread while the program runs, each within its bound
  // whatever the program writes.
  const std::uint64_t inline_limit = exec_stdio_inline_max_chars();
  ExecStreamCapture stdout_capture(state.session_dir, run.request_id, run.tool_call_id, "stdout", inline_limit);
  ExecStreamCapture stderr_capture(state.session_dir, run.request_id, run.tool_call_id, "stderr", inline_limit);
  // The program reads end of file at once.
  auto finished = infra::run_child(spec,
                                   {[&](std::string_view chunk) { stdout_capture.append(chunk); },
                                    [&](std::string_view chunk) { stderr_capture.append(chunk); }},
                                   token);
  if (!finished) {
    return std::unexpected(fmt::format("EXEC_SPAWN_FAILED: failed to start '{}': {}", run.command,
                                       start_failure_reason(finished.error(), spec.program)));
  }
  const auto pid = finished->pid;
  const auto& status = finished->status;
  if (finished->cancelled)  // the group was killed with the call
    return std::unexpected(
        fmt::format("EXEC_WAIT_FAILED: failed to wait for '{}': the request was cancelled", run.command));
  const bool timed_out = finished->timed_out;

  auto streams = finish_exec_foreground_streams(stdout_capture, stderr_capture, run.output_handles);
  if (!streams) return std::unexpected(streams.error());
  if (timed_out) return std::unexpected(timeout_failure(run, *streams));

  auto duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  bool exited = status.exit_code.has_value();
  if (exited && *status.exit_code == 0) {
    infra::Json result = infra::Json::object();
    result["success"] = true;
    result["action"] = "run";
    result["status"] = "completed";
    result["background"] = false;
    result["command"] = run.command;
    result["args"] = run.args;
    result["cwd_ref"] = run.cwd_ref;
    result["cwd"] = run.cwd;
    result["env_keys"] = run.env.keys;
    result["pid"] = pid > 0 ? infra::Json(pid) : infra::Json(nullptr);
    result["exit_code"] = 0;
    result["timeout_sec"] = run.timeout_sec;
    result["duration_ms"] = duration_ms;
    attach_exec_stream_fields(result, *streams);
    attach_exec_output_fields(result, streams->published_handles);
    attach_exec_stream_artifact_fields(result, streams->stream_artifacts);
    attach_tool_lineage_fields(result, run.lineage);
    return result;
  }

  const int code = exited ? *status.exit_code : -1;
  const std::string message = fmt::format("EXEC_NONZERO_EXIT: command '{}' exited with code {}",
                                          render_exec_command_preview(run.command, run.args), code);
  auto failure = exec_error_payload({.action = "run",
                                     .command = run.command,
                                     .args = run.args,
                                     .cwd_ref = run.cwd_ref,
                                     .cwd = run.cwd,
                                     .exit_code = status.exit_code,
                                     .streams = std::move(*streams),
                                     .message = message});
  attach_tool_lineage_fields(failure, run.lineage);
  return std::unexpected(infra::json_dump(failure));
}

}  // namespace ostrel::tools
