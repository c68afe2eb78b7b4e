#include "tools/exec/exec_result_fields.hpp"

#include "tools/tool_results/printed_json.hpp"

namespace ostrel::tools {

void attach_exec_output_fields(infra::Json& value, const std::vector<ExecPublishedPathHandle>& handles) {
  if (handles.empty() || !value.is_object()) return;
  infra::Json path_handles = infra::Json::array();
  infra::Json output_paths = infra::Json::array();
  for (const auto& handle : handles) {
    path_handles.push_back(exec_published_path_handle_json(handle));
    output_paths.push_back(handle.path);
  }
  value["path_handles"] = std::move(path_handles);
  value["output_paths"] = std::move(output_paths);
}

void attach_exec_stream_artifact_fields(infra::Json& value, const std::vector<ExecStreamArtifact>& artifacts) {
  if (artifacts.empty() || !value.is_object()) return;
  infra::Json listed = infra::Json::array();
  for (const auto& artifact : artifacts) {
    value[artifact.stream + "_ref"] = artifact.handle;
    infra::Json entry = {{"stream", artifact.stream},
                         {"handle", artifact.handle},
                         {"path", artifact.path},
                         {"size_bytes", artifact.size_bytes},
                         {"size_chars", artifact.size_chars}};
    // A stream past the file's cap: the file holds its start and its end.
    if (artifact.left_out_bytes > 0) entry["left_out_bytes"] = artifact.left_out_bytes;
    listed.push_back(std::move(entry));
  }
  value["stream_artifacts"] = std::move(listed);
}

void attach_exec_stream_fields(infra::Json& value, const ExecForegroundStreams& streams) {
  value["stdout_size_bytes"] = streams.stdout_size_bytes;
  value["stderr_size_bytes"] = streams.stderr_size_bytes;
  value["stdout_size_chars"] = streams.stdout_size_chars;
  value["stderr_size_chars"] = streams.stderr_size_chars;
  value["stdout_truncated"] = streams.stdout_truncated;
  value["stderr_truncated"] = streams.stderr_truncated;
  value["stdout"] = streams.stdout_text;
  value["stderr"] = streams.stderr_text;
  // A program that printed one JSON value (all of it shown) also gives it
  // parsed, when the value is one the core holds (else a warning says why
  // not); the text is shown either way.
  if (streams.stdout_truncated) return;
  auto parsed = parse_json_value_within(streams.stdout_text);
  if (parsed.value) {
    value["stdout_json"] = std::move(*parsed.value);
  } else if (parsed.passed_a_bound()) {
    value["warnings"] = infra::Json::array({stdout_kept_as_text(
        streams.stdout_size_bytes, infra::json_bound_passed_reason(parsed.too_deep, infra::max_output_json_tree_bytes)) + "."});
  }
}

infra::Json exec_error_payload(const ExecRunFailure& failure) {
  infra::Json payload = infra::Json::object();
  payload["success"] = false;
  payload["action"] = std::string(failure.action);
  payload["status"] = "failed";
  payload["command"] = std::string(failure.command);
  payload["args"] = failure.args;
  payload["cwd_ref"] = std::string(failure.cwd_ref);
  payload["cwd"] = std::string(failure.cwd);
  payload["exit_code"] = failure.exit_code ? infra::Json(*failure.exit_code) : infra::Json(nullptr);
  attach_exec_stream_fields(payload, failure.streams);
  payload["message"] = std::string(failure.message);
  payload["retryable"] = false;
  attach_exec_output_fields(payload, failure.streams.published_handles);
  attach_exec_stream_artifact_fields(payload, failure.streams.stream_artifacts);
  return payload;
}

std::string build_exec_error_payload(const ExecRunFailure& failure) {
  return infra::json_dump(exec_error_payload(failure));
}

}  // namespace ostrel::tools
