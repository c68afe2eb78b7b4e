#pragma once
// The exec tool's single entry: reads the call's arguments and dispatches on
// its action. A run is prepared (arguments, working folder, output handles,
// environment overrides, program), decided by the exec policy, sent down the
// approval road the caller supplies, and then started in the foreground or
// the background; list, status, write and stop act on the session's
// background processes and, for processes from before a restart, on the
// process registry. Holds nothing between calls.
#include <expected>
#include <stop_token>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/exec/exec_run_gate.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::tools {

struct ExecCallContext {
  ExecRuntimeState& processes;
  const runtime::ToolSessionState& session;
  std::string session_id;
  std::string request_id;
  std::string tool_call_id;
  ExecRunGate approve_run;
  std::stop_token stop;  // a foreground child is killed when it fires
};

// The action's JSON result, or a failure text: the argument errors
// ("EXEC_ARGS_SCHEMA_ERROR: ...", "EXEC_ARGS_INVALID: ...", the unknown-action
// message) or the failing step's own text unchanged. A declined approval or a
// review's denial is a result, and nothing runs.
std::expected<infra::Json, std::string> tool_exec(const infra::Json& input, const ExecCallContext& context);

}  // namespace ostrel::tools
