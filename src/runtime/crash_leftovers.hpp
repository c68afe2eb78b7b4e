#pragma once
// What a crash can leave behind in the application's own files, removed once
// at start-up before any command runs: folders of half-deleted sessions, and
// the temporary files of interrupted atomic writes beside the preferences,
// the session index, the stored chats and the session runtime files. Files
// the user keeps in session folders or mounted folders are never looked at.
namespace ostrel::runtime {

void remove_crash_leftovers();

}  // namespace ostrel::runtime
