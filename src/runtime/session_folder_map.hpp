#pragma once
// Which folders each session id owns, remembered by this process so that
// finding a session's folder does not list and read the whole sessions folder.
// This process keeps it up to date when it creates and deletes folders; a
// folder changed behind its back is found again when a remembered folder is
// gone or no longer belongs to the id (a miss, see session_folders.cpp), or by
// the next survey of every folder.
//
// Ids are trimmed ids (see ExaminedSessionFolder::owner). Safe from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/session_folders.hpp"

namespace ostrel::runtime {

// The folders remembered for the id in `sessions_dir`; none when nothing is.
std::optional<std::vector<std::filesystem::path>> remembered_session_folders(const std::filesystem::path& sessions_dir,
                                                                             std::string_view id);

// Remembers the id's folders (ascending path order); an empty list forgets the id.
void remember_session_folders(const std::filesystem::path& sessions_dir, std::string_view id,
                              std::vector<std::filesystem::path> folders);

// A count of the changes above so far, to pass to remember_surveyed_session_folders.
std::uint64_t session_folder_map_generation(const std::filesystem::path& sessions_dir);

// Replaces what is remembered with the owners of a survey of `sessions_dir`,
// except for ids remembered or forgotten since change number `surveyed_at`.
// The survey's folder paths are moved into the map.
void remember_surveyed_session_folders(const std::filesystem::path& sessions_dir, SessionFolderSurvey survey,
                                       std::uint64_t surveyed_at);

}  // namespace ostrel::runtime
