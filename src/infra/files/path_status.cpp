/*
 * Answers questions about paths without throwing and builds child path text cheaply. The
 * predicates give the library a local error code and drop it, so a failed look reads as absence.
 * canonical_path does report the reason: it opens the entry, asks the kernel for the name behind
 * the descriptor, and turns to the library's walk when that name cannot be used.
 */
#include "infra/files/path_status.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "infra/files/unique_fd.hpp"

namespace ostrel::infra {
namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_existing_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_existing_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

fs::path canonical_path(const fs::path& path, std::error_code& ec) {
  ec.clear();
  if (path.empty()) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  // O_PATH needs no read permission on the entry itself and does not wait on a FIFO, as a plain
  // open could.
  UniqueFd entry(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (entry.get() < 0) {
    ec = std::error_code(errno, std::system_category());
    return {};
  }
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", entry.get());
  std::string target(PATH_MAX, '\0');
  // readlink cuts a long name silently and adds no terminator, so an answer that fills the buffer
  // counts as cut.
  const ssize_t length = ::readlink(link, target.data(), target.size());
  // No /proc, a name too long for one answer, an entry removed meanwhile
  // (" (deleted)") or one outside this process's root: the library's walk.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size() || target.front() != '/')
    return fs::canonical(path, ec);
  target.resize(static_cast<std::size_t>(length));
  if (target.ends_with(" (deleted)")) return fs::canonical(path, ec);
  return fs::path(std::move(target));
}

std::string child_path_text(const fs::path& folder, std::string_view name) {
  std::string text = folder.native();
  // "/" and "tmp" give "/tmp", "/a" and "b" give "/a/b"; an empty folder gives the bare name.
  if (!text.empty() && !text.ends_with('/')) text += '/';
  text += name;
  return text;
}

std::uint64_t modified_at_ms(const std::filesystem::path& path) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) return 0;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  // A negative count cast to unsigned would turn into a huge time.
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

}  // namespace ostrel::infra
