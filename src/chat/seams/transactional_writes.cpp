/*
 * Empties the session's list of pending file writes and answers how many it held; the cleanup of
 * temporary files does nothing and reports zero.
 */
#include "chat/seams/transactional_writes.hpp"

namespace ostrel::chat {

std::size_t cleanup_pending_file_writes(runtime::SessionState& session) {
  // Counted before the clear, which leaves nothing to count.
  const std::size_t count = session.pending_file_writes.size();
  session.pending_file_writes.clear();
  return count;
}

std::size_t cleanup_session_transactional_write_temps(const std::filesystem::path&, std::chrono::milliseconds) {
  return 0;
}

}  // namespace ostrel::chat
