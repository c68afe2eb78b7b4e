/*
 * Gives a turn its elapsed time, the common fields of its events and the saving of its session.
 */
#include "chat/turn/chat_turn.hpp"

#include "runtime/session_access.hpp"

namespace ostrel::chat {

using infra::Json;

std::uint64_t ChatTurn::elapsed_ms() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

Json ChatTurn::event_fields(Json fields) const {
  // Overwrites these two keys if the caller's fields already hold them.
  fields["request_id"] = request_id;
  fields["session_id_hash"] = session_id_hash;
  return fields;
}

void ChatTurn::store_session() { runtime::store_session_state_keeping_newer(*manager.sessions, session_id, session); }

}  // namespace ostrel::chat
