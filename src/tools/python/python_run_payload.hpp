#pragma once
// How a JSON object printed by a script shapes the python tool's result: the
// members copied into a successful run's result, and the failure payload of a
// run that exited with a non-zero status.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/python/python_probe.hpp"
#include "tools/python/python_script_run.hpp"

namespace ostrel::tools {

// Copies the script's own members ("success" as "script_success") into the
// result, replacing members of the same name; nothing for a non-object.
void promote_python_script_payload_fields(infra::Json& result, const infra::Json& script_value);

struct PythonRunFailureFacts {
  const PythonProbe& probe;
  const std::filesystem::path& script;
  const std::filesystem::path& cwd;
  const std::vector<std::string>& args;
  const std::string& script_ref;
  const std::string& cwd_ref;
  std::uint64_t timeout_secs = 0;
  const PythonScriptRunOutput& run;
};

// The failure payload: the script's object when it printed one, marked as
// failed, explained, with the run's facts (and the warning of an output too
// large to read as JSON); the script's promoted members last.
infra::Json build_python_run_error_payload(const PythonRunFailureFacts& facts);

}  // namespace ostrel::tools
