#pragma once
// What a crash or a kill can leave behind in the application's files, removed
// once at start-up: every temporary a write beside its target left (the
// registry of infra/files/beside_target_temps.hpp names their folders,
// whoever wrote them: the preferences, the session index and stored chats,
// the MCP state, the scheduler's tasks and units, downloads, the files tool's
// writes), and folders of half-deleted sessions.

namespace ostrel::runtime {

// The temporaries, before any command runs (a command's write in flight has one).
void remove_crash_leftovers();
// The trash folders of deletes a killed run left (never one this process's
// deletes are removing). No listing shows them, so they go in the
// background: a sessions folder of many thousand sessions takes a while to list.
void remove_session_trash_folders();

}  // namespace ostrel::runtime
