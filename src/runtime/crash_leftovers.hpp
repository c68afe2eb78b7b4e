#pragma once
// What a crash can leave behind in the application's own files, removed once
// at start-up before any command runs: folders of half-deleted sessions, and
// the temporary files of interrupted atomic writes beside the preferences,
// the session index, the stored chats and the session runtime files. Files
// the user keeps in session folders or mounted folders are never looked at.
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::runtime {

// A store file of another area whose atomic writes may have left temporaries.
struct StoreFileLeftovers {
  std::filesystem::path folder;
  std::string file_name;
};

// `more`: the other areas' store files (the skills state, the scheduler's
// tasks), swept the same way.
void remove_crash_leftovers(const std::vector<StoreFileLeftovers>& more = {});

}  // namespace ostrel::runtime
