#pragma once
// Opens a path beneath a root folder so that no "..", no symbolic link and no
// link swapped in while the open runs can lead outside the root. Links whose
// target stays under the root are followed (an absolute one too, when it names
// a place under the root's own or canonical path); a link leading out fails
// with EXDEV. The check happens in the open itself: the kernel's openat2 with
// RESOLVE_BENEATH where it exists; otherwise (ENOSYS, or EPERM from a seccomp
// filter), and for absolute links inside the root, every component is opened
// with openat and O_NOFOLLOW from the folder opened before it, and each link
// is read from the link itself. Errors are errno values.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/files/unique_fd.hpp"

namespace ostrel::infra {

// Opens `root`/`relative` with `flags` (O_CLOEXEC is added). An empty
// `relative` opens the root itself.
std::expected<UniqueFd, int> open_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                          int flags, mode_t mode = 0);

// The error of an open that found a FIFO, socket or device where it takes a
// file (no open(2) of a file beneath a root has this value).
inline constexpr int kNotARegularFile = EMEDIUMTYPE;

// The error of an open for a file's bytes made with O_NONBLOCK: ENXIO (a
// socket, a FIFO nobody reads opened for writing, a device without its
// driver) is kNotARegularFile; any other error is itself.
constexpr int nonblocking_open_error(int error) { return error == ENXIO ? kNotARegularFile : error; }

// The words for an error of these opens: kNotARegularFile reads "not a
// regular file", ELOOP (a link where an open follows none) "a symbolic link,
// which is not followed", any other errno as the system words it.
std::string open_error_text(int error);

// Succeeds when the open descriptor holds a regular file; else EISDIR for a
// folder, kNotARegularFile for a FIFO, socket or device. The status it read
// is left in `status` when given, so a reader need not ask again.
std::expected<void, int> require_regular_file(int fd, struct stat* status = nullptr);

// open_beneath for a file's bytes (`flags` without O_PATH or O_DIRECTORY), for
// a root confined code may change: the open never waits on what it finds
// there (O_NONBLOCK and O_NOCTTY are added; on a regular file they change
// nothing), and only a regular file is answered (require_regular_file's
// errors; a socket, which no open takes, is told by its type too); the file's
// status is left in `status` when given.
std::expected<UniqueFd, int> open_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                               int flags, mode_t mode = 0, struct stat* status = nullptr);

// The folder holding the last component of `relative`, opened beneath the
// root (an O_PATH descriptor, fit for the *at calls), the last component's
// name in it, and the place's path below the root with every link resolved.
// A link at the last place is followed when `follow_last_link`, so the entry
// is the link's target; otherwise the link itself. The name is "." when the
// walk ends on a folder (a link to one, or a path ending in "..").
struct BeneathEntry {
  UniqueFd folder;
  std::string name;
  std::filesystem::path resolved;
};

// Folders missing on the way are created (`folder_mode` less the umask)
// when `create_folders`; otherwise ENOENT.
std::expected<BeneathEntry, int> open_parent_beneath(const std::filesystem::path& root,
                                                     const std::filesystem::path& relative, bool create_folders,
                                                     bool follow_last_link, mode_t folder_mode = 0777);

// Opens the entry `name` (one component: no "/", not "." or "..") of a folder
// already opened beneath a root, following no link: a link there fails with
// ELOOP. So a walk that holds each folder it lists checks confinement once per
// folder, not once per file.
std::expected<UniqueFd, int> open_entry_in_folder(int folder_fd, std::string_view name, int flags);

// Opens `relative` below a folder already opened, when no component on the
// way, the last included, is a link: ELOOP where one is met, EINVAL when a
// component is empty, "." or "..". What opens is then the folder's path with
// `relative` appended, links and all resolved, with one lookup per component
// rather than one from "/" per path.
std::expected<UniqueFd, int> open_linkless_below(int folder_fd, const std::filesystem::path& relative, int flags);

// Test seam: true makes open_beneath walk components even where openat2 works.
void force_component_walk_for_tests(bool on);

}  // namespace ostrel::infra
