/*
 * Reads each byte limit from the environment when it is needed and turns a breach into a refusal
 * text. A write is compared with a single number. A copy is held first against the free space of
 * the file system it fills and then, inside the session folder, against the sum of what that
 * folder already holds. The sums saturate, so a huge size cannot wrap round to a small one and
 * pass.
 */
#include "tools/files/write/size_limits.hpp"

#include <sys/statvfs.h>

#include <system_error>

#include <fmt/core.h>

#include "infra/config/settings.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/saturating.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

namespace {

std::uint64_t setting_bytes(std::string_view name, std::uint64_t default_value) {
  auto text = infra::non_empty_env_var(name);
  if (!text) return default_value;
  auto value = infra::parse_unsigned_decimal(*text, UINT64_MAX);
  // Zero counts as unset, so a setting of 0 neither switches a limit off nor forbids everything.
  return value && *value > 0 ? *value : default_value;
}

// The nearest existing folder at or above `path`, whose file system a copy fills.
fs::path existing_folder_of(fs::path path) {
  std::error_code error;
  // A copy may create folders, and statvfs needs a path that exists. With only /a present,
  // /a/b/c.txt steps to /a/b and then to /a.
  while (!path.empty() && !fs::is_directory(path, error)) {
    // The root is its own parent, so the climb has to stop there; a relative path can instead end
    // up empty.
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path;
}

}  // namespace

std::uint64_t files_read_max_bytes() { return setting_bytes("FILES_READ_MAX_BYTES", kDefaultFilesReadMaxBytes); }

std::uint64_t files_write_max_bytes() { return setting_bytes("FILES_WRITE_MAX_BYTES", kDefaultFilesWriteMaxBytes); }

std::string read_too_large_text(const fs::path& path, std::uint64_t limit) {
  return fmt::format(
      "FILES_READ_TOO_LARGE: {} is larger than {} bytes, the most FILES_READ_MAX_BYTES lets one read take of a file",
      infra::utf8_sanitize(path.native()), limit);
}

std::string search_skipped_text(const std::string& file, std::uint64_t limit) {
  return fmt::format("{}: not searched: it is larger than {} bytes, the most FILES_READ_MAX_BYTES lets grep search of "
                     "one file; its matches are not counted",
                     infra::utf8_sanitize(file), limit);
}

std::expected<void, std::string> check_write_size(std::uint64_t bytes, std::string_view action) {
  const std::uint64_t limit = files_write_max_bytes();
  if (bytes <= limit) return {};
  return std::unexpected(fmt::format(
      "FILES_WRITE_TOO_LARGE: {} would store {} bytes; FILES_WRITE_MAX_BYTES allows at most {} bytes per write",
      action, bytes, limit));
}

std::expected<void, std::string> check_copy_room(const fs::path& destination, std::uint64_t bytes,
                                                 const fs::path& session_dir) {
  const std::uint64_t floor = setting_bytes("FILES_COPY_MIN_FREE_BYTES", kDefaultFilesCopyMinFreeBytes);
  struct statvfs room {};
  if (::statvfs(existing_folder_of(destination).c_str(), &room) == 0) {
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. With units of
    // 4096 bytes, 262144 blocks are 1 GiB, which under the default floor of 512 MiB leaves room
    // for a copy of up to 512 MiB.
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (free_bytes < infra::saturating_add(bytes, floor))
      return std::unexpected(fmt::format(
          "FILES_COPY_NO_ROOM: copying {} bytes would leave less than {} bytes free ({} free); "
          "FILES_COPY_MIN_FREE_BYTES sets that floor",
          bytes, floor, free_bytes));
  }
  if (session_dir.empty() || !infra::path_starts_with(destination, session_dir)) return {};
  const std::uint64_t quota = setting_bytes("FILES_SESSION_QUOTA_BYTES", kDefaultFilesSessionQuotaBytes);
  // This walks the whole session folder anew, so it runs only for destinations inside it.
  const std::uint64_t used = bytes_under(session_dir);
  if (infra::saturating_add(used, bytes) > quota)
    return std::unexpected(fmt::format(
        "FILES_SESSION_QUOTA_EXCEEDED: copying {} bytes would grow the session folder from {} to more than {} "
        "bytes; FILES_SESSION_QUOTA_BYTES sets that quota",
        bytes, used, quota));
  return {};
}

std::uint64_t bytes_under(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link passed as the path counts as 0 bytes.
  const fs::file_status own = fs::symlink_status(path, error);
  if (error) return 0;
  if (fs::is_regular_file(own)) {
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
  }
  if (!fs::is_directory(own)) return 0;
  std::uint64_t total = 0;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
  for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    // Each entry has its own error code: a file that cannot be read is left out of the sum without
    // ending the walk.
    std::error_code step;
    if (!it->is_symlink(step) && it->is_regular_file(step)) {
      auto size = it->file_size(step);
      if (!step) total = infra::saturating_add(total, size);
    }
  }
  return total;
}

}  // namespace ostrel::tools
