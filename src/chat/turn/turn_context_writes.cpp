/*
 * Writes the turn's held context index through one call and turns a failure into a log line, so
 * the caller gets no error and the turn goes on.
 */
#include "chat/turn/turn_context_writes.hpp"

#include "context_packs/turn_context_index.hpp"
#include "infra/log/log.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::chat {

void write_turn_context_index(ChatTurn& turn, context_packs::HeldIndexWrite when) {
  context_packs::HeldTurnContextIndex& held = turn.setup.turn_context_index;
  // Read before the write receives `held`, so a failure is judged by what was waiting at entry:
  // lost records are also reported upward, while a lost diagnostic is only logged.
  const bool carries_records = held.unwritten_records;
  auto written = context_packs::write_held_turn_context_index(held, turn.session, when);
  if (written) return;
  if (carries_records) {
    infra::log_args("INFO", "[progress] Failed to append continuity record: {}", written.error());
    runtime::report_write_failure({turn.session_id, "session_state", written.error()});
  } else {
    infra::log_args("INFO", "[progress] Failed to upsert turn diagnostic: {}", written.error());
  }
}

}  // namespace ostrel::chat
