#pragma once
// Blocks every exec result shares: the published output handles, the inline
// stream fields, the stream artifact fields, and the structured failure of a
// finished run.
#include <optional>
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

// Sets the inline texts, sizes and truncation flags of both streams, and
// "stdout_json" when the whole standard output is one JSON value that
// infra::max_output_json_tree_bytes holds.
void attach_exec_stream_fields(infra::Json& value, const ExecForegroundStreams& streams);

// A finished run that failed, as its failure reports it.
struct ExecRunFailure {
  std::string_view action;
  std::string_view command;
  std::vector<std::string> args;
  std::string_view cwd_ref;
  std::string_view cwd;
  std::optional<int> exit_code;  // none when a signal ended the process
  // The inline texts, their sizes and flags, the published handles and the
  // stream artifacts.
  ExecForegroundStreams streams;
  std::string_view message;
};

// The finished-run failure ("status" "failed") as an object; "exit_code" is
// null unless the process ended by itself.
infra::Json exec_error_payload(const ExecRunFailure& failure);

// The same as compact JSON text.
std::string build_exec_error_payload(const ExecRunFailure& failure);

}  // namespace ostrel::tools
