/*
 * Builds the JSON results for background processes in layers. The summary refreshes the exit state
 * and reads both captures; the status adds longer output to it; the write and stop results start
 * from the status and overwrite a few keys. An error from the exit refresh passes up through each
 * layer unchanged. The background-start result stands apart: it takes its state from the caller
 * and refreshes nothing.
 */
#include "tools/exec/process_payloads.hpp"

#include "infra/text/shared_text.hpp"
#include "tools/exec/captured_exec_output.hpp"
#include "tools/exec/exec_control_plane_items.hpp"
#include "tools/exec/exec_result_fields.hpp"
#include "tools/exec/exec_stdio_limit.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// The snapshots' files, each sized by what its capture has counted so far.
std::vector<ExecStreamArtifact> sized_artifacts(const CapturedExecOutputSnapshot& out,
                                                const CapturedExecOutputSnapshot& err) {
  std::vector<ExecStreamArtifact> artifacts;
  for (const auto* snapshot : {&out, &err}) {
    // A stream without a file is skipped, so the result holds zero to two entries, with stdout
    // ahead of stderr.
    if (!snapshot->artifact) continue;
    // The sizes are set on a copy, which leaves the artifact held by the snapshot as it was.
    auto artifact = *snapshot->artifact;
    artifact.size_bytes = snapshot->total_bytes;
    artifact.size_chars = snapshot->total_chars;
    artifacts.push_back(std::move(artifact));
  }
  return artifacts;
}

// Either sign is enough: the capture has already dropped text, or its total count exceeds the
// inline limit. A total exactly at the limit is not beyond it.
bool beyond_inline_limit(const CapturedExecOutputSnapshot& snapshot) {
  return snapshot.truncated || snapshot.total_chars > exec_stdio_inline_max_chars();
}

}  // namespace

std::expected<Json, std::string> build_process_summary_payload(ManagedExecProcess& process) {
  // Must come before the reads below: "status", "finished_at_ms" and "exit_code" are all taken
  // from this one result, so they agree with each other.
  auto exit = refresh_process_exit(process);
  if (!exit) return std::unexpected(exit.error());
  auto out = snapshot_of(process.stdout_capture);
  auto err = snapshot_of(process.stderr_capture);
  bool stdin_open = process_stdin_open(process);
  auto pid = process_os_pid(process);

  const auto& ended = *exit;
  Json payload = Json::object();
  payload["success"] = true;
  payload["action"] = "status";
  payload["process_id"] = process.process_id;
  payload["status"] = ended ? ended->status : std::string("running");
  payload["command"] = process.command;
  payload["args"] = process.args;
  payload["cwd_ref"] = process.cwd_ref;
  payload["cwd"] = process.cwd;
  payload["pid"] = pid ? Json(*pid) : Json(nullptr);
  payload["started_at_ms"] = process.started_at_ms;
  payload["finished_at_ms"] = ended ? Json(ended->finished_at_ms) : Json(nullptr);
  // Null has two meanings here, still running or ended without an exit code; "status" tells them
  // apart.
  payload["exit_code"] = ended && ended->exit_code ? Json(*ended->exit_code) : Json(nullptr);
  payload["stdin_open"] = stdin_open;
  payload["env_keys"] = process.env_keys;
  // The preview is cut from the captured tail, while the size fields count the whole stream. With
  // a tail of 5000 characters the preview is held to the 2000-character limit and
  // "stdout_size_chars" still gives the full total.
  payload["stdout_preview"] = infra::truncate_chars(out.tail, kExecPreviewMaxChars);
  payload["stderr_preview"] = infra::truncate_chars(err.tail, kExecPreviewMaxChars);
  payload["stdout_size_bytes"] = out.total_bytes;
  payload["stderr_size_bytes"] = err.total_bytes;
  payload["stdout_size_chars"] = out.total_chars;
  payload["stderr_size_chars"] = err.total_chars;
  // This flag refers to the inline limit, not to the preview: if that limit were 10000, a stream
  // of 3000 characters with nothing dropped would have a shortened preview and still report false.
  payload["stdout_truncated"] = beyond_inline_limit(out);
  payload["stderr_truncated"] = beyond_inline_limit(err);
  payload["registry_scope"] = exec_scope_live;
  attach_exec_output_fields(payload, process.published_handles);
  attach_exec_stream_artifact_fields(payload, sized_artifacts(out, err));
  return payload;
}

std::expected<Json, std::string> build_process_status_payload(ManagedExecProcess& process) {
  auto payload = build_process_summary_payload(process);
  if (!payload) return payload;
  // Fresh snapshots are taken, so a process that is still writing can show more text in "stdout"
  // than the sizes in the summary account for.
  auto out = snapshot_of(process.stdout_capture);
  auto err = snapshot_of(process.stderr_capture);
  auto limit = static_cast<std::size_t>(exec_stdio_inline_max_chars());
  (*payload)["stdout"] = infra::truncate_chars(out.tail, limit);
  (*payload)["stderr"] = infra::truncate_chars(err.tail, limit);
  return payload;
}

std::expected<Json, std::string> build_process_write_payload(ManagedExecProcess& process,
                                                             const ExecStdinWrite& write) {
  auto payload = build_process_status_payload(process);
  // The keys set below replace the summary's "action" and "stdin_open", so the latter reports the
  // outcome of this write instead of the state read during the summary.
  if (!payload) return payload;
  (*payload)["action"] = "write";
  (*payload)["bytes_written"] = write.bytes_written;
  (*payload)["stdin_open"] = !write.closed_stdin;
  (*payload)["message"] = write.message;
  return payload;
}

std::expected<Json, std::string> build_process_stop_payload(ManagedExecProcess& process, std::string_view message) {
  auto payload = build_process_status_payload(process);
  if (!payload) return payload;
  (*payload)["action"] = "stop";
  (*payload)["message"] = message;
  return payload;
}

// The process is const and its exit is not refreshed, so this builder has no error to return; the
// process id, status and stdin state are whatever the caller observed at the start.
Json build_background_process_payload(const ManagedExecProcess& process, std::optional<std::uint32_t> pid,
                                      std::string_view status, bool stdin_open, const ToolLineageArgs& lineage) {
  Json payload = Json::object();
  payload["success"] = true;
  payload["action"] = "run";
  payload["status"] = status;
  payload["background"] = true;
  payload["process_id"] = process.process_id;
  payload["pid"] = pid ? Json(*pid) : Json(nullptr);
  payload["command"] = process.command;
  payload["args"] = process.args;
  payload["cwd_ref"] = process.cwd_ref;
  payload["cwd"] = process.cwd;
  payload["env_keys"] = process.env_keys;
  payload["started_at_ms"] = process.started_at_ms;
  payload["registry_scope"] = exec_scope_live;
  payload["stdin_open"] = stdin_open;
  attach_exec_output_fields(payload, process.published_handles);
  std::vector<ExecStreamArtifact> created;
  for (const auto& capture : {process.stdout_capture, process.stderr_capture}) {
    // Either capture may be absent, and a capture may have no file; both cases leave the stream
    // out of the list.
    if (capture && capture->artifact()) created.push_back(*capture->artifact());
  }
  attach_exec_stream_artifact_fields(payload, created);
  attach_tool_lineage_fields(payload, lineage);
  return payload;
}

}  // namespace ostrel::tools
