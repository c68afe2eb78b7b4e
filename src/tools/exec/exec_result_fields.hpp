#pragma once
// Blocks every exec result shares: the published output handles, the stream
// artifact fields, and the structured failure of a finished run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/exec/exec_run_preparation.hpp"
#include "tools/exec/exec_stream_artifacts.hpp"

namespace ostrel::tools {

// Sets "path_handles" and "output_paths" on an object when there are handles.
void attach_exec_output_fields(infra::Json& value, const std::vector<ExecPublishedPathHandle>& handles);

// Sets "<stream>_ref" per artifact and "stream_artifacts" on an object when
// there are artifacts.
void attach_exec_stream_artifact_fields(infra::Json& value, const std::vector<ExecStreamArtifact>& artifacts);

// The finished-run failure ("status" "failed") as an object; "exit_code" is
// null unless the process ended by itself.
infra::Json exec_error_payload(std::string_view action, std::string_view command,
                               const std::vector<std::string>& args, std::string_view cwd_ref,
                               std::string_view cwd, const std::vector<ExecPublishedPathHandle>& handles,
                               bool exited, int exit_code, std::string_view stdout_text,
                               std::string_view stderr_text, std::uint64_t stdout_size_bytes,
                               std::uint64_t stderr_size_bytes, std::uint64_t stdout_size_chars,
                               std::uint64_t stderr_size_chars, bool stdout_truncated, bool stderr_truncated,
                               const std::vector<ExecStreamArtifact>& artifacts, std::string_view message);

// The same as compact JSON text.
std::string build_exec_error_payload(std::string_view action, std::string_view command,
                                     const std::vector<std::string>& args, std::string_view cwd_ref,
                                     std::string_view cwd, const std::vector<ExecPublishedPathHandle>& handles,
                                     bool exited, int exit_code, std::string_view stdout_text,
                                     std::string_view stderr_text, std::uint64_t stdout_size_bytes,
                                     std::uint64_t stderr_size_bytes, std::uint64_t stdout_size_chars,
                                     std::uint64_t stderr_size_chars, bool stdout_truncated,
                                     bool stderr_truncated, const std::vector<ExecStreamArtifact>& artifacts,
                                     std::string_view message);

}  // namespace ostrel::tools
