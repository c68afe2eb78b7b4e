#pragma once
// The size limits of the files tool, each read from its setting at every
// check (an unset, malformed or zero value gives the default):
// FILES_READ_MAX_BYTES bounds what cat, head and tail read of one file and
// what grep searches of one file (a file past it is refused, or skipped by
// grep with a warning), FILES_WRITE_MAX_BYTES bounds what one write or append
// stores (the whole file of a transactional write), FILES_COPY_MIN_FREE_BYTES is the free space
// a copy must leave on the target's file system, and FILES_SESSION_QUOTA_BYTES
// the size the session folder may reach by copies into it. Each refusal names
// its setting.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::tools {

inline constexpr std::uint64_t kDefaultFilesReadMaxBytes = 64ull << 20;
inline constexpr std::uint64_t kDefaultFilesWriteMaxBytes = 32ull << 20;

// The most text one read (cat, head, tail) returns of a file: the lines past
// it are left to the next read, which the result's `has_more` and
// `next_read_request` offer, and a first line longer than it is cut at a
// character boundary. So a result, its stored copy and a later exact read of
// that copy stay within the core's memory bound.
inline constexpr std::uint64_t files_read_window_bytes = 16ull << 20;

std::uint64_t files_read_max_bytes();
std::uint64_t files_write_max_bytes();

// The refusal of a read of `path`, past `limit` (files_read_max_bytes as read for the call).
std::string read_too_large_text(const std::filesystem::path& path, std::uint64_t limit);
// Grep's warning for a file it skipped for that reason.
std::string search_skipped_text(const std::string& file, std::uint64_t limit);
inline constexpr std::uint64_t kDefaultFilesCopyMinFreeBytes = 512ull << 20;
inline constexpr std::uint64_t kDefaultFilesSessionQuotaBytes = 2ull << 30;

// Refuses `bytes` (what the call would store) past FILES_WRITE_MAX_BYTES.
std::expected<void, std::string> check_write_size(std::uint64_t bytes, std::string_view action);

// Refuses a copy of `bytes` into `destination` that would leave less free
// space than FILES_COPY_MIN_FREE_BYTES, or, when `destination` lies in the
// session folder, grow that folder past FILES_SESSION_QUOTA_BYTES.
std::expected<void, std::string> check_copy_room(const std::filesystem::path& destination, std::uint64_t bytes,
                                                 const std::filesystem::path& session_dir);

// The bytes of the regular files at or under `path`, links not followed.
std::uint64_t bytes_under(const std::filesystem::path& path);

}  // namespace ostrel::tools
