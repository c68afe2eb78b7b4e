#pragma once
// The office tool's one entry: reads the arguments, decides the artifact
// type, then runs the action. Failures are the reader's message or the
// unknown-type text as plain text, the folder-creation text of the plan, and
// office errors (office_error.hpp) for everything else. A stopped request
// fails with "E_REQUEST_CANCELLED".
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/exec/exec_run_gate.hpp"

namespace ostrel::tools {

struct OfficeCallOptions {
  // A stop kills a running office command; the call fails with "E_REQUEST_CANCELLED".
  std::stop_token stop;
  std::string tool_call_id;
  // Asked before a builder (model-written code) runs, as for any local
  // script; without one "run_builder" runs nothing.
  ExecRunGate approve_builder_run;
};

// `resource_dir` is handed to the runtime lookup (none when the program
// cannot tell it); `python_version` is the managed Python version.
std::expected<infra::Json, std::string> tool_office_with_resource_dir(
    const std::optional<std::filesystem::path>& resource_dir, const std::filesystem::path& session_dir,
    const infra::Json& arguments, std::string_view python_version, const OfficeCallOptions& options = {});

}  // namespace ostrel::tools
