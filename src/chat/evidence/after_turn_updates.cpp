#include "chat/evidence/after_turn_updates.hpp"

#include <atomic>
#include <limits>

#include "chat/evidence/after_turn_tasks.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"

namespace ostrel::chat {

namespace {

// Set while the program starts, not at the first update: a restart that
// comes soon after a run with many updates still numbers above them.
std::atomic<std::uint64_t> MISSION_PROGRESS_UPDATE_SEQ{infra::unix_millis(std::chrono::system_clock::now())};

}  // namespace

void spawn_memory_update_after_completion(const AfterTurnUpdate&) {
  infra::log_event("INFO", "memory.update", infra::Json{{"status", "deferred_to_chat_sync"}});
}

std::uint64_t next_mission_progress_update_seq() {
  std::uint64_t current = MISSION_PROGRESS_UPDATE_SEQ.load();
  while (current != std::numeric_limits<std::uint64_t>::max() &&
         !MISSION_PROGRESS_UPDATE_SEQ.compare_exchange_weak(current, current + 1)) {
  }
  return current == std::numeric_limits<std::uint64_t>::max() ? current : current + 1;
}

bool wait_for_after_turn_updates(const ChatManager& manager, infra::Deadline deadline) {
  return manager.after_turn_tasks->runner.wait_finished(deadline);
}

}  // namespace ostrel::chat
