#pragma once
// Artifact folders the writer began and never finished: it writes a new
// folder's files in place and the manifest last, so a kill or a full disk in
// between leaves a folder without `manifest.json` (an empty wire result, say),
// which no reader opens. Only folders named as references are touched; links
// are neither followed nor removed.
#include <cstddef>
#include <filesystem>

namespace ostrel::tools {

// Removes the folder of one reference when it has no manifest; a folder with
// one (stored before) stays.
void remove_unfinished_artifact_folder(const std::filesystem::path& folder);

// Removes every unfinished folder below the session's tool_results folder;
// answers how many went. Called before a request of the session begins its
// turn, when nothing of the session writes there.
std::size_t remove_unfinished_artifact_folders(const std::filesystem::path& session_dir);

}  // namespace ostrel::tools
