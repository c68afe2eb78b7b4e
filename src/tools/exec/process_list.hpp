#pragma once
// The exec tool's list action: the session's live background processes (each
// also refreshed in the registry) and its registry records whose process is no
// longer live, newest start first.
#include <expected>
#include <string>

#include "infra/text/json.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::tools {

// {"action": "list", "count", "processes", "success": true}. Live entries come
// first among equal start times. Fails with the first live summary's error or
// the registry's; a failed registry refresh of one process is ignored.
std::expected<infra::Json, std::string> list_session_processes(ExecRuntimeState& state,
                                                                const std::string& session_id);

}  // namespace ostrel::tools
