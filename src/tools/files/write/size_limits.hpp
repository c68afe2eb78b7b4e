#pragma once
// The size limits of the files tool's changes, each read from its setting at
// every check (an unset, malformed or zero value gives the default):
// FILES_WRITE_MAX_BYTES bounds what one write or append stores (the whole
// file of a transactional write), FILES_COPY_MIN_FREE_BYTES is the free space
// a copy must leave on the target's file system, and FILES_SESSION_QUOTA_BYTES
// the size the session folder may reach by copies into it. Each refusal names
// its setting.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::tools {

inline constexpr std::uint64_t kDefaultFilesWriteMaxBytes = 32ull << 20;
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
