#pragma once
// The files tool's unfinished transactional writes, as the chat worker tidies
// them after a turn. The files tool (not built yet) owns the temporary-file
// layout; until it lands a pending write has no temporary file of its own and
// no file name is recognised as a write's temporary file.
#include <chrono>
#include <cstddef>
#include <filesystem>

#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Empties the session's pending writes, deleting their temporary files;
// answers how many pending writes there were.
std::size_t cleanup_pending_file_writes(runtime::SessionState& session);

// Deletes the transactional-write temporary files under the folder that are
// at least `min_age` old (every one for 0); answers how many it deleted.
std::size_t cleanup_session_transactional_write_temps(const std::filesystem::path& session_dir,
                                                      std::chrono::milliseconds min_age);

}  // namespace ostrel::chat
