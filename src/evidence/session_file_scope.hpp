#pragma once
// Files named by tool results (bundle row files, document metadata) are read
// only when they lie in the session folder: a symbolic link or an absolute
// path that leads elsewhere is passed over.
#include <filesystem>

namespace ostrel::evidence {

// The canonical nearest existing ancestor of `path` lies within the canonical
// session folder; false when either cannot be resolved.
bool within_session_folder(const std::filesystem::path& session_dir, const std::filesystem::path& path);

}  // namespace ostrel::evidence
