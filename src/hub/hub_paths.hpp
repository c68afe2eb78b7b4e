#pragma once
// Path rules the hub's extraction and sharing share: an archive entry's name
// that stays inside the archive, containment by whole components, and the
// system's text of an error number.
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::hub {

// No NUL, no root, and no ".." climbing above the top while the components
// are read left to right ("." and empty components go nowhere).
bool entry_name_stays_inside(std::string_view name);

// Whether `path` starts with every component of `root` (lexically normalised).
bool inside_by_components(const std::filesystem::path& path, const std::filesystem::path& root);

std::string errno_text(int error);

}  // namespace ostrel::hub
