#pragma once
// The regular files anywhere below a folder, found without following symbolic
// links: a link is never listed and never entered (the folder itself may be
// one). Entries that cannot be read are skipped; nothing throws.
#include <filesystem>
#include <vector>

namespace ostrel::infra {

// In the order the walk meets them; empty when `dir` is no folder.
std::vector<std::filesystem::path> regular_files_below(const std::filesystem::path& dir);

}  // namespace ostrel::infra
