#pragma once
// What is at a path, asked without throwing: symbolic links are followed, and
// a path that cannot be examined (no permission, a dangling link) counts as
// nothing there.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel::infra {

bool path_exists(const std::filesystem::path& path);
bool is_existing_dir(const std::filesystem::path& path);
bool is_existing_file(const std::filesystem::path& path);  // a regular file
// Any entry at the path, a symbolic link counted itself (a dangling one too).
bool entry_exists(const std::filesystem::path& path);

// The absolute path with every symbolic link resolved and no "." or "..", as
// std::filesystem::canonical gives it, asked of the kernel in three calls
// (the opened entry's name under /proc/self/fd) rather than one a component;
// std::filesystem::canonical itself where /proc cannot answer. Fails, with
// `ec` set, when the path leads to no entry.
std::filesystem::path canonical_path(const std::filesystem::path& path, std::error_code& ec);

// `folder / name` as text, for a system call: std::filesystem::path splits
// itself into components, one allocation each, whenever one is made, which
// costs more than a stat where every folder of a listing is asked.
std::string child_path_text(const std::filesystem::path& folder, std::string_view name);

// The last write time in whole milliseconds since the epoch; 0 when it cannot
// be read or lies before the epoch.
std::uint64_t modified_at_ms(const std::filesystem::path& path);

}  // namespace ostrel::infra
