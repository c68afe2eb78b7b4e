#pragma once
// What a crash or a kill can leave behind in the application's files, removed
// once at start-up before any command runs: folders of half-deleted sessions,
// and every temporary a write beside its target left (the registry of
// infra/files/beside_target_temps.hpp names their folders, whoever wrote
// them: the preferences, the session index and stored chats, the MCP state,
// the scheduler's tasks and units, downloads, the files tool's writes).

namespace ostrel::runtime {

void remove_crash_leftovers();

}  // namespace ostrel::runtime
