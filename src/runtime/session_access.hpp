#pragma once
// The only way into the live session states: copies out of the session map,
// changed copies back in, the first build of a session's state (restoring its
// runtime file), and the writing and reading of that file.
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/chat_manager.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

// A fresh state for the session with the given folder; restores the durable
// part from the folder's `session.runtime.json` when there is a readable one.
SessionState build_session_state_with_runtime(std::string session_id, std::string folder_name,
                                              std::filesystem::path session_dir,
                                              std::optional<std::string> title);

// Stores a whole state under the id. A mission stored meanwhile with a higher
// revision or newer progress is kept rather than overwritten.
void update_session_state(const ChatManager& manager, const std::string& session_id,
                          SessionState state);

}  // namespace ostrel::runtime
