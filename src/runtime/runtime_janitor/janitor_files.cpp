/*
 * Removes paths, measures trees, lists folders and replaces small text files, reporting failures
 * as the system's error text. Measuring opens each folder relative to its parent's descriptor and
 * adds up regular files recursively. Replacing writes a temporary file, syncs and closes it, and
 * then renames it over the target, so the content is complete before the target's name points to
 * it.
 */
#include "runtime/runtime_janitor/janitor_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "infra/files/beside_target_temps.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

std::uint64_t saturating_add_bytes(std::uint64_t a, std::uint64_t b) {
  // Compares against max - b because a + b itself could wrap: with b = 10, any a above max - 10
  // answers max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::expected<void, std::string> remove_path(const fs::path& path) {
  if (!exists_following_links(path)) return {};
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder takes the plain remove branch
  // and the folder's content stays.
  const auto status = fs::symlink_status(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (fs::is_directory(status)) fs::remove_all(path, ec);
  else fs::remove(path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

namespace {

// The regular files' byte lengths under an open folder, walked by file
// descriptor (one fstatat per entry, links never followed).
std::expected<std::uint64_t, std::string> folder_usage(int folder_fd) {
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close. Callers hand `folder_fd` over either way.
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(folder_fd);
    return std::unexpected(std::string(std::strerror(error)));
  }
  std::uint64_t total = 0;
  // readdir answers null both at the end and on failure, and only errno tells them apart. It is
  // cleared before each call, since the work in the loop may leave a value behind.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      ::closedir(dir);
      return std::unexpected(std::string(std::strerror(error)));
    }
    if (S_ISREG(st.st_mode)) {
      total = saturating_add_bytes(total, static_cast<std::uint64_t>(st.st_size));
    } else if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry was exchanged for a link or a
      // file since fstatat. One descriptor stays open per level of depth.
      const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        const int error = errno;
        ::closedir(dir);
        return std::unexpected(std::string(std::strerror(error)));
      }
      auto inner = folder_usage(child);
      if (!inner) {
        ::closedir(dir);
        return inner;
      }
      total = saturating_add_bytes(total, *inner);
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return std::unexpected(std::string(std::strerror(error)));
  return total;
}

}  // namespace

std::expected<std::uint64_t, std::string> path_disk_usage(const fs::path& path) {
  if (!exists_following_links(path)) return 0;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  // Links, sockets, devices and other kinds count nothing.
  if (!S_ISDIR(st.st_mode)) return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  return folder_usage(fd);
}

std::expected<void, std::string> atomic_write_text(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  // A path that ends in a slash has no file name, so a fixed one is supplied for naming the
  // temporary.
  const infra::BesideTargetTemp temp_file(path.has_filename() ? path : path / "runtime-janitor");
  const fs::path& temporary = temp_file.path();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);  // the program's own state
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Takes the error as a value, so errno is read before close and unlink can change it.
  const auto fail = [&](int error) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(std::string(std::strerror(error)));
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    // An interrupted write is simply repeated; a short one continues with what is left of `rest`.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(errno);
    if (written == 0) return fail(EIO);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return fail(errno);
  // `fail` is not used here because it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(std::string(std::strerror(error)));
  }
  fs::rename(temporary, path, ec);
  if (!ec) return {};
  const std::string rename_error = ec.message();
  std::error_code gone;
  // With nothing at the target, removing it cannot help, so the first error is final.
  // symlink_status makes a dangling link count as present.
  if (!fs::exists(fs::symlink_status(path, gone))) {
    fs::remove(temporary, gone);
    return std::unexpected(rename_error);
  }
  std::error_code removed;
  fs::remove(path, removed);
  if (removed) {
    fs::remove(temporary, gone);
    return std::unexpected(fmt::format("failed to replace janitor state '{}': {}; original rename error: {}",
                                       path.string(), removed.message(), rename_error));
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, gone);
    return std::unexpected(ec.message());
  }
  return {};
}

std::expected<std::vector<fs::path>, std::string> list_folder_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec.message());
  // A failed increment turns the iterator into the end one, so the loop stops and the check after
  // it reports the error.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    entries.push_back(it->path());
  }
  if (ec) return std::unexpected(ec.message());
  return entries;
}

}  // namespace ostrel::runtime
