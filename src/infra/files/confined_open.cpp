/*
 * Opens take one of two ways: a single openat2 call where the kernel offers it, or a walk that
 * holds a descriptor for each folder it enters and resolves links itself. open_beneath tries the
 * first and falls back to walk(), which answers a folder and a name to open in it;
 * open_parent_beneath uses the walk alone, since its caller wants that pair. open_entry_in_folder
 * and open_linkless_below start from a descriptor the caller holds and refuse links instead of
 * resolving them. Two atomic flags, shared by the whole process, choose between the ways.
 */
#include "infra/files/confined_open.hpp"
#include "infra/files/path_status.hpp"


#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>
#include <system_error>
#include <vector>

namespace ostrel::infra {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one lookup.
constexpr int max_links_followed = 40;
// A link swapped in at the last place between the walk and the open makes the
// walk look again, this many times.
constexpr int max_walk_attempts = 8;
// Folders created on the way that vanish again before they are entered.
constexpr int max_folder_retries = 8;

std::atomic<bool> component_walk_forced{false};
// Set once a call answers ENOSYS and not cleared again, so later opens skip the system call. EPERM
// leaves it alone: only the open that met it falls back.
std::atomic<bool> openat2_missing{false};

// Empty and "." parts are dropped, while ".." stays for the walk to judge: "a/./b/../c" gives a,
// b, "..", c. Cancelling "b/.." as text would go wrong where b is a link.
std::deque<std::string> components_of(const fs::path& path) {
  std::deque<std::string> parts;
  for (const auto& part : path.relative_path()) {
    std::string text = part.native();
    if (!text.empty() && text != ".") parts.push_back(std::move(text));
  }
  return parts;
}

// The components of `target` below `root`, when `root` is a component prefix of it.
std::optional<std::deque<std::string>> components_below(const fs::path& target, const fs::path& root) {
  // Whole components are compared, not characters, so the root "/s/ab" does not hold "/s/abc". A
  // ".." in the rest is kept: "/s/ab/../x" yields "..", "x", which the walk refuses at the root.
  auto t = target.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;
    while (t != target.end() && t->empty()) ++t;
    if (t == target.end() || *t != part) return std::nullopt;
    ++t;
  }
  std::deque<std::string> rest;
  for (; t != target.end(); ++t)
    if (!t->empty() && t->native() != "." && t->native() != "/") rest.push_back(t->native());
  return rest;
}

std::expected<std::string, int> read_link_text(int link_fd) {
  std::string text(256, '\0');
  for (;;) {
    // The empty name reads the link the descriptor itself holds, so a link put in its place
    // meanwhile is not the one read.
    ssize_t got = ::readlinkat(link_fd, "", text.data(), text.size());
    if (got < 0) return std::unexpected(errno);
    // readlinkat cuts a long target without an error, so a full buffer may hold a cut one: 256
    // bytes read into 256 are read again with room for 512.
    if (static_cast<std::size_t>(got) < text.size()) {
      text.resize(static_cast<std::size_t>(got));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Lookups start from `fd`; the paths serve only to tell whether an absolute link's target lies
// under the root.
struct RootFolder {
  UniqueFd fd;
  fs::path given;
  // The root with its links resolved, asked only when an absolute link needs it.
  fs::path canonical() const {
    std::error_code error;
    fs::path resolved = infra::canonical_path(given, error);
    return error ? given : resolved;
  }
};

// Links in the root's own path are followed: confinement begins at the folder they lead to.
std::expected<RootFolder, int> open_root(const fs::path& root) {
  UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  return RootFolder{std::move(fd), root.lexically_normal()};
}

// The walk both opens share: folders are entered one by one from the root,
// each opened without following a link; a link is read from the link itself
// and its components take its place.
std::expected<BeneathEntry, int> walk(const RootFolder& root, const fs::path& relative, bool create_folders,
                                      bool follow_last_link, mode_t folder_mode = 0777) {
  std::deque<std::string> pending = components_of(relative);
  // The last of `folders` is where the walk stands, the root when there is none. `names` must be
  // pushed, popped and cleared in step with it, or `resolved` would name another place.
  std::vector<UniqueFd> folders;  // entered below the root
  std::vector<std::string> names;  // their names, for `resolved`
  int links = 0;
  int folder_retries = 0;
  auto current = [&] { return folders.empty() ? root.fd.get() : folders.back().get(); };
  auto entry_for = [&](std::string name) -> std::expected<BeneathEntry, int> {
    // A duplicate, because the walk's own descriptors close when it returns.
    UniqueFd folder(::fcntl(current(), F_DUPFD_CLOEXEC, 0));
    if (!folder) return std::unexpected(errno);
    fs::path resolved;
    for (const auto& part : names) resolved /= part;
    if (name != ".") resolved /= name;
    return BeneathEntry{std::move(folder), std::move(name), std::move(resolved)};
  };

  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    // Going up returns to the descriptor held from before instead of opening "..", which would
    // lead elsewhere if the folder was moved during the walk. In "a/../../x" the first ".."
    // returns to the root and the second fails with EXDEV.
    if (name == "..") {
      if (folders.empty()) return std::unexpected(EXDEV);
      folders.pop_back();
      names.pop_back();
      continue;
    }
    const bool last = pending.empty();
    UniqueFd fd(::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      // A missing last entry is an answer, not an error, so that the caller can create it. It is
      // not made here even with `create_folders`.
      if (errno == ENOENT && last) return entry_for(std::move(name));
      if (errno == ENOENT && create_folders && ++folder_retries <= max_folder_retries) {
        // EEXIST means someone else made the entry first. The name goes back in the queue either
        // way, so what stands there now is opened and checked like any other component, a link
        // included.
        if (::mkdirat(current(), name.c_str(), folder_mode) != 0 && errno != EEXIST) return std::unexpected(errno);
        pending.push_front(std::move(name));
        continue;
      }
      return std::unexpected(errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
    if (S_ISLNK(info.st_mode)) {
      if (last && !follow_last_link) return entry_for(std::move(name));
      // The count runs over the whole walk, so a link that leads back to itself ends in ELOOP
      // instead of looping for ever.
      if (++links > max_links_followed) return std::unexpected(ELOOP);
      auto target = read_link_text(fd.get());
      if (!target) return std::unexpected(target.error());
      std::deque<std::string> parts;
      const fs::path target_path(*target);
      if (target_path.is_absolute()) {
        // A link may name the root by its resolved path or as the caller gave it, so both are
        // tried. A match restarts the walk at the root with what lies below it, which is why the
        // entered folders are dropped.
        auto below = components_below(target_path, root.canonical());
        if (!below) below = components_below(target_path, root.given);
        if (!below) return std::unexpected(EXDEV);
        parts = std::move(*below);
        folders.clear();
        names.clear();
      } else {
        parts = components_of(target_path);
      }
      // The target's parts go before what is left of the path. For "a/l/f" with l leading to
      // "../b", the queue becomes "..", "b", "f": the walk leaves a, enters b and ends at f.
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    // The last entry is answered whatever its type; only one with more path after it has to be a
    // folder.
    if (last) return entry_for(std::move(name));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
    folders.push_back(std::move(fd));
    names.push_back(std::move(name));
  }
  // The path ran out without a last entry: it was empty, ended in "..", or a link named the root
  // itself.
  return entry_for(".");
}

std::expected<UniqueFd, int> open_with_openat2(int root_fd, const fs::path& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 refuses a mode given without a creating flag, where open would ignore it.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* name = relative.empty() ? "." : relative.c_str();
  for (;;) {
    long fd = ::syscall(SYS_openat2, root_fd, name, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EINTR) continue;
    return std::unexpected(errno);
  }
}

}  // namespace

std::expected<UniqueFd, int> open_beneath(const fs::path& root, const fs::path& relative, int flags, mode_t mode) {
  // Splitting into components drops a leading "/", so the walk would look an absolute path up
  // beneath the root; it is refused first.
  if (relative.is_absolute()) return std::unexpected(EXDEV);
  auto folder = open_root(root);
  if (!folder) return std::unexpected(folder.error());
  if (!component_walk_forced && !openat2_missing) {
    auto opened = open_with_openat2(folder->fd.get(), relative, flags, mode);
    if (opened) return opened;
    const int error = opened.error();
    if (error == ENOSYS) openat2_missing = true;
    // EXDEV also covers an absolute link inside the root and EAGAIN a rename
    // during the lookup: the component walk decides those.
    if (error != ENOSYS && error != EPERM && error != EXDEV && error != EAGAIN) return std::unexpected(error);
  }
  // The walk resolves a link at the end, so ELOOP here means one was put there after the walk
  // looked. Each new attempt resolves the path again from the root.
  for (int attempt = 0; attempt < max_walk_attempts; ++attempt) {
    auto entry = walk(*folder, relative, false, true);
    if (!entry) return std::unexpected(entry.error());
    UniqueFd fd(::openat(entry->folder.get(), entry->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) return fd;
    if (errno != ELOOP) return std::unexpected(errno);
  }
  return std::unexpected(ELOOP);
}

std::expected<void, int> require_regular_file(int fd, struct stat* status) {
  struct stat own {};
  struct stat& info = status ? *status : own;
  // The caller's `status` is filled before the type is judged, so it is also set when the file is
  // refused for its type.
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  if (S_ISREG(info.st_mode)) return {};
  return std::unexpected(S_ISDIR(info.st_mode) ? EISDIR : kNotARegularFile);
}

std::string open_error_text(int error) {
  if (error == kNotARegularFile) return "not a regular file";
  // What an open that follows no link answers where one stands.
  if (error == ELOOP) return "a symbolic link, which is not followed";
  return std::generic_category().message(error);
}

std::expected<UniqueFd, int> open_file_beneath(const fs::path& root, const fs::path& relative, int flags, mode_t mode,
                                               struct stat* status) {
  auto fd = open_beneath(root, relative, flags | O_NONBLOCK | O_NOCTTY, mode);
  if (!fd) return std::unexpected(nonblocking_open_error(fd.error()));
  // The type is asked of the open descriptor, not of the path, so the thing checked is the thing
  // the caller reads.
  if (auto checked = require_regular_file(fd->get(), status); !checked) return std::unexpected(checked.error());
  return fd;
}

std::expected<BeneathEntry, int> open_parent_beneath(const fs::path& root, const fs::path& relative,
                                                     bool create_folders, bool follow_last_link, mode_t folder_mode) {
  if (relative.is_absolute()) return std::unexpected(EXDEV);
  auto folder = open_root(root);
  if (!folder) return std::unexpected(folder.error());
  return walk(*folder, relative, create_folders, follow_last_link, folder_mode);
}

std::expected<UniqueFd, int> open_entry_in_folder(int folder_fd, std::string_view name, int flags) {
  // O_NOFOLLOW guards only the last component: with "a/b" the plain openat below would follow a
  // link at a.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return std::unexpected(EINVAL);
  }
  // A string_view need not end in a null character, which the system calls require.
  const std::string text(name);
  if (!component_walk_forced && !openat2_missing) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      long fd = ::syscall(SYS_openat2, folder_fd, text.c_str(), &how, sizeof how);
      if (fd >= 0) return UniqueFd(static_cast<int>(fd));
      if (errno == EINTR) continue;
      if (errno == ENOSYS) openat2_missing = true;
      if (errno != ENOSYS && errno != EPERM) return std::unexpected(errno);
      break;
    }
  }
  // One component opened without following a link stays in the folder too.
  for (;;) {
    UniqueFd fd(::openat(folder_fd, text.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return fd;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<UniqueFd, int> open_linkless_below(int folder_fd, const fs::path& relative, int flags) {
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string& text = part.native();
    if (text.empty() || text == "." || text == ".." || text == "/") return std::unexpected(EINVAL);
    parts.push_back(text);
  }
  if (parts.empty()) return std::unexpected(EINVAL);
  if (!component_walk_forced && !openat2_missing) {
    open_how how{};
    // O_NOFOLLOW is taken out because openat2, given it together with O_PATH, would open a link at
    // the end itself instead of failing with ELOOP.
    how.flags = static_cast<std::uint64_t>((flags & ~O_NOFOLLOW) | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      long fd = ::syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how);
      if (fd >= 0) return UniqueFd(static_cast<int>(fd));
      if (errno == EINTR) continue;
      if (errno == ENOSYS) openat2_missing = true;
      // EAGAIN: a rename raced the lookup; the walk below decides.
      if (errno != ENOSYS && errno != EPERM && errno != EAGAIN) return std::unexpected(errno);
      break;
    }
  }
  // Each component opened without following a link, and checked to be none.
  UniqueFd current;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The first lookup starts at the caller's descriptor, which stays the caller's to close; later
    // ones start at the folder just checked.
    const int at = current ? current.get() : folder_fd;
    UniqueFd next(::openat(at, parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(errno);
    struct stat info {};
    if (::fstat(next.get(), &info) != 0) return std::unexpected(errno);
    if (S_ISLNK(info.st_mode)) return std::unexpected(ELOOP);
    if (i + 1 == parts.size()) {
      // A plain O_PATH request is met by the descriptor already checked. Other flags need a second
      // open, since an O_PATH descriptor cannot be read or listed.
      if ((flags & ~(O_NOFOLLOW | O_CLOEXEC)) == O_PATH) return next;
      // Reopened by name with O_NOFOLLOW: a link swapped in meanwhile fails with ELOOP.
      UniqueFd opened(::openat(at, parts[i].c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
      if (!opened) return std::unexpected(errno);
      return opened;
    }
    if (!S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
    current = std::move(next);
  }
  return std::unexpected(EINVAL);
}

void force_component_walk_for_tests(bool on) { component_walk_forced = on; }

}  // namespace ostrel::infra
