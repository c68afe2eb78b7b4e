/*
 * Lists and removes folder trees by recursion over open descriptors, with each child looked up by
 * name in its open parent rather than by its full path. Both listing calls end in walk_named,
 * which closes the descriptor it is handed; remove_entry_at empties a folder before removing it.
 * One or more descriptors stay open per level of depth.
 */
#include "infra/files/file_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "infra/files/confined_folders.hpp"
#include "infra/files/unique_fd.hpp"

namespace ostrel::infra {
namespace {

namespace fs = std::filesystem;

// Reads each folder through its descriptor, so links are never followed and
// names are looked at before any path is made.
void walk_named(int folder_fd, const fs::path& folder, const std::function<bool(std::string_view)>& wanted,
                std::vector<fs::path>& out) {
  // On success the listing owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  DIR* listing = ::fdopendir(folder_fd);
  if (!listing) {
    ::close(folder_fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    // Some file systems do not report a type in the listing. DT_LNK then stands for whatever is
    // neither folder nor regular file, since all of those are skipped.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      // O_NOFOLLOW makes the open fail if a link has replaced the folder since it was listed; that
      // subtree is then left out.
      const int child = ::openat(::dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) walk_named(child, folder / name, wanted, out);
    } else if (type == DT_REG && wanted(name)) {
      out.push_back(folder / name);
    }
  }
  ::closedir(listing);
}

}  // namespace

std::vector<fs::path> regular_files_below_named(const fs::path& dir,
                                                const std::function<bool(std::string_view name)>& wanted) {
  std::vector<fs::path> files;
  if (auto fd = open_for_reading(dir, O_RDONLY | O_DIRECTORY)) walk_named(fd->release(), dir, wanted, files);
  return files;
}

std::vector<fs::path> regular_files_below(const fs::path& dir) {
  return regular_files_below_named(dir, [](std::string_view) { return true; });
}

int remove_entry_at(int folder_fd, const char* name) {
  // Tried as a file first: this removes a link itself, and Linux answers EISDIR for a folder,
  // which alone leads to the steps below.
  if (::unlinkat(folder_fd, name, 0) == 0) return 0;
  if (errno != EISDIR) return errno;
  UniqueFd inner(::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!inner) return errno;
  // The listing takes over the duplicate and closes it, while `inner` stays ours for removing the
  // children.
  UniqueFd listed(::fcntl(inner.get(), F_DUPFD_CLOEXEC, 0));
  if (!listed) return errno;
  DIR* listing = ::fdopendir(listed.get());
  if (!listing) return errno;
  listed.release();  // the listing owns it now
  int failure = 0;
  while (dirent* item = ::readdir(listing)) {
    const std::string_view child = item->d_name;
    if (child == "." || child == "..") continue;
    if (int error = remove_entry_at(inner.get(), item->d_name)) {
      failure = error;
      break;
    }
  }
  ::closedir(listing);
  if (failure) return failure;
  // Fails with ENOTEMPTY when an entry was added after the listing passed.
  return ::unlinkat(folder_fd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace ostrel::infra
