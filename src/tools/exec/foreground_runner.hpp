#pragma once
// Runs an approved exec command in the foreground: no shell, both streams read
// while it runs (each within its bound, see exec_stream_capture.hpp), its
// process group killed when the time-out passes or the request is cancelled,
// and the outcome turned into the tool's result.
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "infra/process/landlock_confinement.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/exec/exec_run_preparation.hpp"
#include "tools/exec/policy/exec_env_spec.hpp"
#include "tools/lineage_fields.hpp"

namespace ostrel::tools {

struct ForegroundRun {
  std::string request_id;
  std::string tool_call_id;
  std::string command;  // trimmed, as the model gave it
  std::vector<std::string> args;
  std::string cwd_ref;
  std::string cwd;
  std::vector<ExecPublishedPathHandle> output_handles;
  std::uint64_t timeout_sec = 120;  // already clamped to 1..1800
  ExecEnvSpec env;
  ToolLineageArgs lineage;
  // Set for a run the policy approved by itself: the kernel holds it to what
  // the session may read.
  std::optional<infra::ProcessConfinement> confinement;
};

// The completed result on exit code 0; otherwise a failure text: plain
// ("EXEC_SPAWN_FAILED: ...") or the compact JSON of a time-out or finished-run
// failure.
std::expected<infra::Json, std::string> run_foreground_command(const runtime::ToolSessionState& state,
                                                                const ForegroundRun& run,
                                                                std::stop_token token = {});

}  // namespace ostrel::tools
