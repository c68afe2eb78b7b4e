#pragma once
// The regular files anywhere below a folder, found without following symbolic
// links: a link is never listed and never entered (the folder itself may be
// one, beneath a session folder one that stays inside). Entries that cannot
// be read are skipped; nothing throws. And the removal of a whole tree that
// walks the same way.
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace ostrel::infra {

// In the order the walk meets them; empty when `dir` is no folder.
std::vector<std::filesystem::path> regular_files_below(const std::filesystem::path& dir);

// The same walk for large trees when only some names matter: `wanted` sees
// each regular file's name first, and only the files it accepts are built
// into paths and listed.
std::vector<std::filesystem::path> regular_files_below_named(const std::filesystem::path& dir,
                                                             const std::function<bool(std::string_view name)>& wanted);

// Removes the entry `name` of the folder open as `folder_fd` and, for a
// folder, everything in it; links are removed, never followed. Answers 0, or
// the errno of the first removal that failed.
int remove_entry_at(int folder_fd, const char* name);

}  // namespace ostrel::infra
