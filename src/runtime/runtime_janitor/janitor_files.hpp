#pragma once
// The janitor's file operations: removing an entry (a link is unlinked, never
// followed), the apparent size of a tree (regular files' byte lengths, links
// counting nothing), and replacing a small text file through a synced
// temporary sibling.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::runtime {

std::uint64_t saturating_add_bytes(std::uint64_t a, std::uint64_t b);

// A missing path succeeds; a real folder goes with everything under it;
// anything else (a file, a link even to a folder) is unlinked.
std::expected<void, std::string> remove_path(const std::filesystem::path& path);

// 0 for a missing path; the byte length of a regular file; the saturating sum
// over a folder walked without following links.
std::expected<std::uint64_t, std::string> path_disk_usage(const std::filesystem::path& path);

// ".{name}.{32 hex}.tmp" beside the target ("runtime-janitor" for a name that
// is not UTF-8), written whole and fully synced, renamed over the target; when
// that rename fails over an existing target, the target is removed and the
// rename tried once more.
// The entries of one folder (not recursive), in the order the system lists them;
// the error is the system's text.
std::expected<std::vector<std::filesystem::path>, std::string> list_folder_entries(const std::filesystem::path& folder);

std::expected<void, std::string> atomic_write_text(const std::filesystem::path& path, std::string_view text);

}  // namespace ostrel::runtime
