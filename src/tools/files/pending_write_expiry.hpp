#pragma once
// Expiry of the session's pending transactional writes: every files call
// first drops the writes begun 30 minutes ago or more, with their temporary
// files, whatever its action and before its arguments are checked.
#include "runtime/session_state.hpp"

namespace ostrel::tools {

void expire_stale_file_writes(runtime::SessionState& session);

}  // namespace ostrel::tools
