#pragma once
// Runs one python script once: the interpreter started without a shell, the
// script and its arguments as argv, an environment prepared for the run, both
// streams collected within their caps, the time-out and a cancelled request killing the
// script's process group.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/process/process.hpp"
#include "infra/text/json.hpp"
#include "tools/python/python_probe.hpp"
#include "tools/python/python_run_args.hpp"

namespace ostrel::tools {

// Characters of each stream the record passes on.
inline constexpr std::size_t python_stream_text_chars = 8000;
// Bytes kept of standard error: its start, and its last MiB in place of the
// rest (a traceback ends it), with a line between saying how much was left out.
inline constexpr std::size_t python_stderr_capture_bytes = 8u * 1024u * 1024u;
inline constexpr std::size_t python_stderr_tail_bytes = 1024u * 1024u;

struct PythonScriptRunOutput {
  std::string stdout_text;  // decoded, cut to python_stream_text_chars
  std::string stderr_text;  // decoded, cut the same way
  std::string stderr_full;  // decoded, whole up to its cap (its start and end past it)
  std::optional<infra::Json> stdout_json;
  // Why standard output that looked like JSON was kept as text: too large a value to hold.
  std::optional<std::string> stdout_warning;
  std::uint64_t duration_ms = 0;
  std::int32_t exit_code = 0;  // -1 when a signal ended the script
};

struct PythonScriptRunRequest {
  PythonProbe probe;
  std::filesystem::path script;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::uint64_t timeout_secs = 120;
  std::optional<std::filesystem::path> output_dir;
  std::vector<PythonRunOutputBinding> bindings;
  std::optional<std::map<std::string, std::string>> extra_env;
  // Set for a script that runs without the user's word.
  std::optional<infra::ProcessConfinement> confinement;
  // Its ruleset, when it was built ahead (`python_run_ruleset_ahead`).
  std::shared_ptr<const infra::ReadyRuleset> ruleset_ahead;
};

// The ruleset the confined start of the request's interpreter builds, built
// ahead of it; none when it cannot be (the start then builds it and reports).
std::shared_ptr<const infra::ReadyRuleset> python_run_ruleset_ahead(const PythonScriptRunRequest& request);

// The record of a script that ended by itself, whatever its exit status; an
// error text when it could not be started ("Failed to execute python script: ..."),
// ran past its time-out ("PYTHON_TIMEOUT: script exceeded N seconds") or the
// request was cancelled.
std::expected<PythonScriptRunOutput, std::string> execute_python_script_once(const PythonScriptRunRequest& request,
                                                                             std::stop_token token = {});

// The warning of a run whose standard output of `bytes` looked like JSON but
// was not read as one value for `reason` (infra::json_bound_passed_reason).
std::string stdout_kept_as_text_warning(std::uint64_t bytes, std::string_view reason);

}  // namespace ostrel::tools
