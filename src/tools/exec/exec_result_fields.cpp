#include "tools/exec/exec_result_fields.hpp"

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
    listed.push_back({{"stream", artifact.stream},
                      {"handle", artifact.handle},
                      {"path", artifact.path},
                      {"size_bytes", artifact.size_bytes},
                      {"size_chars", artifact.size_chars}});
  }
  value["stream_artifacts"] = std::move(listed);
}

infra::Json exec_error_payload(std::string_view action, std::string_view command,
                               const std::vector<std::string>& args, std::string_view cwd_ref,
                               std::string_view cwd, const std::vector<ExecPublishedPathHandle>& handles,
                               bool exited, int exit_code, std::string_view stdout_text,
                               std::string_view stderr_text, std::uint64_t stdout_size_bytes,
                               std::uint64_t stderr_size_bytes, std::uint64_t stdout_size_chars,
                               std::uint64_t stderr_size_chars, bool stdout_truncated, bool stderr_truncated,
                               const std::vector<ExecStreamArtifact>& artifacts, std::string_view message) {
  infra::Json payload = infra::Json::object();
  payload["success"] = false;
  payload["action"] = std::string(action);
  payload["status"] = "failed";
  payload["command"] = std::string(command);
  payload["args"] = args;
  payload["cwd_ref"] = std::string(cwd_ref);
  payload["cwd"] = std::string(cwd);
  payload["exit_code"] = exited ? infra::Json(exit_code) : infra::Json(nullptr);
  payload["stdout_size_bytes"] = stdout_size_bytes;
  payload["stderr_size_bytes"] = stderr_size_bytes;
  payload["stdout_size_chars"] = stdout_size_chars;
  payload["stderr_size_chars"] = stderr_size_chars;
  payload["stdout_truncated"] = stdout_truncated;
  payload["stderr_truncated"] = stderr_truncated;
  payload["stdout"] = std::string(stdout_text);
  payload["stderr"] = std::string(stderr_text);
  payload["message"] = std::string(message);
  payload["retryable"] = false;
  attach_exec_output_fields(payload, handles);
  attach_exec_stream_artifact_fields(payload, artifacts);
  return payload;
}

std::string build_exec_error_payload(std::string_view action, std::string_view command,
                                     const std::vector<std::string>& args, std::string_view cwd_ref,
                                     std::string_view cwd, const std::vector<ExecPublishedPathHandle>& handles,
                                     bool exited, int exit_code, std::string_view stdout_text,
                                     std::string_view stderr_text, std::uint64_t stdout_size_bytes,
                                     std::uint64_t stderr_size_bytes, std::uint64_t stdout_size_chars,
                                     std::uint64_t stderr_size_chars, bool stdout_truncated,
                                     bool stderr_truncated, const std::vector<ExecStreamArtifact>& artifacts,
                                     std::string_view message) {
  return infra::json_dump(exec_error_payload(action, command, args, cwd_ref, cwd, handles, exited, exit_code,
                                             stdout_text, stderr_text, stdout_size_bytes, stderr_size_bytes,
                                             stdout_size_chars, stderr_size_chars, stdout_truncated,
                                             stderr_truncated, artifacts, message));
}

}  // namespace ostrel::tools
