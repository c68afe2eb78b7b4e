#pragma once
// What is at a path, asked without throwing: symbolic links are followed, and
// a path that cannot be examined (no permission, a dangling link) counts as
// nothing there.
#include <filesystem>

namespace ostrel::infra {

bool path_exists(const std::filesystem::path& path);
bool is_existing_dir(const std::filesystem::path& path);
bool is_existing_file(const std::filesystem::path& path);  // a regular file

}  // namespace ostrel::infra
