/*
 * Saves a session after a tool call, first in memory and then on disk.
 */
#include "chat/tool_calls/session_sync.hpp"

#include "infra/log/log.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

std::expected<void, std::string> sync_session_state_after_tool_call(ChatManager& manager,
                                                                   const std::string& session_id,
                                                                   runtime::SessionState& state) {
  // Must come before the write below: it may bring newer parts into `state`, and the file is
  // written from `state`.
  runtime::store_session_state_keeping_newer(*manager.sessions, session_id, state);
  auto persisted = runtime::persist_session_runtime_state(state);
  // The log line carries a hash of the session id instead of the id.
  if (!persisted)
    infra::log_args("INFO", "[session-runtime] Failed to persist runtime state after tool call for {}: {}",
                    infra::hash_identifier(session_id), persisted.error());
  return persisted;
}

}  // namespace ostrel::chat
