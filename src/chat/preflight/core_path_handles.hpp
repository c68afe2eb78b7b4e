#pragma once
// The standing path handles a session offers at the start of every turn.
#include "chat/chat_app.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Drops last turn's skill, skill-workspace and script-folder handles, publishes
// "@session", the loaded skills' workspaces and the existing mounts again, and
// "@ostrel_rules" for the user's rules file OSTREL.md (skipped when the
// user-data folder cannot be found), then the read-only "@skillfs:" source
// handles of the loaded skills that are still installed.
void register_core_path_handles(ChatApp& app, runtime::SessionState& state);

}  // namespace ostrel::chat
