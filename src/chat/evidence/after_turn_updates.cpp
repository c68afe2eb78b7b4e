#include "chat/evidence/after_turn_updates.hpp"

namespace ostrel::chat {

void spawn_memory_update_after_completion(const AfterTurnUpdate&) {}
void spawn_mission_progress_update_after_completion(const AfterTurnUpdate&) {}
void spawn_evicted_span_summary_after_completion(const AfterTurnUpdate&) {}

}  // namespace ostrel::chat
