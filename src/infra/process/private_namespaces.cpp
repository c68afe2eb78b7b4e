#include "infra/process/private_namespaces.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "infra/config/environment.hpp"

namespace ostrel::infra {
namespace {

namespace fs = std::filesystem;

// The mount interface of Linux 5.2 and 5.12, spelled out here because the C
// library's and the kernel's headers clash over it.
constexpr unsigned open_tree_clone = 1;
constexpr unsigned at_recursive = 0x8000;
constexpr unsigned move_mount_from_empty_path = 0x4;
constexpr std::uint64_t mount_attr_read_only = 0x1;
struct MountAttr {
  std::uint64_t attr_set = 0;
  std::uint64_t attr_clr = 0;
  std::uint64_t propagation = 0;
  std::uint64_t userns_fd = 0;
};

// The root is made on a tmpfs mounted over /tmp (every tree to bind is taken
// before, so one that lies below /tmp is not hidden), then made root.
constexpr const char* staging = "/tmp";
constexpr const char* old_root = "/tmp/.ostrel-old-root";
constexpr const char* old_root_inside = "/.ostrel-old-root";

// What the root holds besides the grants: the system's /proc, read only.
constexpr const char* proc = "/proc";

// The path in its plain absolute form (no trailing separator); none for a
// relative path or the root, which the private root never binds.
std::optional<fs::path> bindable_path(const fs::path& named) {
  fs::path path = named.lexically_normal();
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  if (!path.is_absolute() || path == path.root_path()) return std::nullopt;
  return path;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++inner) {
    if (inner == path.end() || *inner != *part) return false;
  }
  return true;
}

struct Candidate {
  fs::path path;
  bool writable = false;
  bool system = false;
};

// The entry for one path, as the parent finds it; none for what is missing
// or what the ruleset would leave out.
std::optional<PrivateRootEntry> entry_for(const Candidate& candidate) {
  struct stat info {};
  if (::lstat(candidate.path.c_str(), &info) != 0) return std::nullopt;
  PrivateRootEntry entry{.path = candidate.path.string(),
                         .staged = staging + candidate.path.string(),
                         .writable = candidate.writable,
                         .device = info.st_dev,
                         .inode = info.st_ino};
  if (S_ISLNK(info.st_mode)) {
    if (!candidate.system) return std::nullopt;
    std::error_code ec;
    const fs::path target = fs::read_symlink(candidate.path, ec);
    if (ec) return std::nullopt;
    entry.kind = PrivateRootEntry::Kind::link;
    entry.link_target = target.string();
  } else if (S_ISDIR(info.st_mode)) {
    entry.kind = PrivateRootEntry::Kind::folder;
  } else if (S_ISREG(info.st_mode) || (candidate.system && S_ISCHR(info.st_mode))) {
    entry.kind = PrivateRootEntry::Kind::file;
  } else {
    return std::nullopt;
  }
  return entry;
}

// Writes all of `text` to the file at `path`; safe between fork and exec.
int write_whole(const char* path, std::string_view text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t written = ::write(fd, text.data(), text.size());
  const int error = written == static_cast<ssize_t>(text.size()) ? 0 : (written < 0 ? errno : EIO);
  ::close(fd);
  return error;
}

int make_folder(const char* path) {
  if (::mkdir(path, 0755) == 0 || errno == EEXIST) return 0;
  return errno;
}

int read_only(int tree, const char* path, unsigned flags) {
  MountAttr attr{.attr_set = mount_attr_read_only};
  if (::syscall(SYS_mount_setattr, tree, path, flags, &attr, sizeof attr) != 0) return errno;
  return 0;
}

// Takes a copy of each tree to bind, checks it is the file the parent found,
// and makes the read-only ones read only.
int take_trees(PrivateNamespaces& namespaces) {
  for (std::size_t i = 0; i < namespaces.root.size(); ++i) {
    const PrivateRootEntry& entry = namespaces.root[i];
    namespaces.trees[i] = -1;
    if (entry.kind != PrivateRootEntry::Kind::folder && entry.kind != PrivateRootEntry::Kind::file) continue;
    const long tree = ::syscall(SYS_open_tree, AT_FDCWD, entry.path.c_str(),
                                open_tree_clone | O_CLOEXEC | at_recursive | AT_SYMLINK_NOFOLLOW);
    if (tree < 0) return errno;
    namespaces.trees[i] = static_cast<int>(tree);
    struct stat info {};
    if (::fstat(namespaces.trees[i], &info) != 0) return errno;
    if (info.st_dev != entry.device || info.st_ino != entry.inode) return ESTALE;
    if (!entry.writable)
      if (int error = read_only(namespaces.trees[i], "", AT_EMPTY_PATH | at_recursive); error != 0) return error;
  }
  return 0;
}

int place_entries(PrivateNamespaces& namespaces) {
  for (std::size_t i = 0; i < namespaces.root.size(); ++i) {
    const PrivateRootEntry& entry = namespaces.root[i];
    for (const std::string& parent : entry.parents)
      if (int error = make_folder(parent.c_str()); error != 0) return error;
    const char* staged = entry.staged.c_str();
    switch (entry.kind) {
      case PrivateRootEntry::Kind::link:
        if (::symlink(entry.link_target.c_str(), staged) != 0) return errno;
        continue;
      case PrivateRootEntry::Kind::empty_folder:
        if (int error = make_folder(staged); error != 0) return error;
        continue;
      case PrivateRootEntry::Kind::folder:
        if (!entry.nested)
          if (int error = make_folder(staged); error != 0) return error;
        break;
      case PrivateRootEntry::Kind::file:
        if (!entry.nested) {
          int made = ::open(staged, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
          if (made < 0) return errno;
          ::close(made);
        }
        break;
    }
    if (::syscall(SYS_move_mount, namespaces.trees[i], "", AT_FDCWD, staged, move_mount_from_empty_path) != 0)
      return errno;
    ::close(namespaces.trees[i]);
    namespaces.trees[i] = -1;
  }
  return 0;
}

int make_private_root(PrivateNamespaces& namespaces) {
  if (int error = take_trees(namespaces); error != 0) return error;
  if (::mount("tmpfs", staging, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return errno;
  if (int error = place_entries(namespaces); error != 0) return error;
  if (::mkdir(old_root, 0700) != 0) return errno;
  if (::syscall(SYS_pivot_root, staging, old_root) != 0) return errno;
  if (::chdir("/") != 0) return errno;
  if (::umount2(old_root_inside, MNT_DETACH) != 0) return errno;
  if (::rmdir(old_root_inside) != 0) return errno;
  return read_only(AT_FDCWD, "/", 0);
}

}  // namespace

PrivateNamespaces private_namespaces_for(const ProcessConfinement& confinement, const fs::path& program,
                                         const fs::path& working_dir) {
  PrivateNamespaces namespaces{.uid_map = fmt::format("{0} {0} 1", ::getuid()),
                               .gid_map = fmt::format("{0} {0} 1", ::getgid()),
                               .network = !confinement.network};
  // Each path once, writable where any grant writes it, in path order, so a
  // folder comes before what lies inside it.
  std::map<fs::path, Candidate> candidates;
  auto add = [&](const fs::path& named, bool writable, bool system) {
    const std::optional<fs::path> path = bindable_path(named);
    if (!path) return;
    auto [at, inserted] = candidates.try_emplace(*path, Candidate{.path = *path, .writable = writable, .system = system});
    if (!inserted) at->second.writable = at->second.writable || writable;
  };
  for (const ConfinementGrant& grant : confinement_grants(confinement, program)) {
    add(grant.path, grant.access == GrantAccess::write || grant.access == GrantAccess::device, grant.system);
  }
  add(proc, false, true);

  std::vector<std::pair<fs::path, bool>> folders;  // bound so far, and whether writable
  std::vector<fs::path> links;
  std::set<std::string> made;
  auto place = [&](PrivateRootEntry entry) {
    const fs::path path(entry.path);
    if (std::ranges::any_of(links, [&](const fs::path& link) { return is_within(path, link); })) return;
    // The innermost folder bound around it (folders come before what they hold).
    const auto outer = std::find_if(folders.rbegin(), folders.rend(),
                                    [&](const auto& folder) { return is_within(path, folder.first); });
    if (outer != folders.rend()) {
      // Already there: bound again only to be written.
      if (outer->second || !entry.writable || entry.kind == PrivateRootEntry::Kind::link ||
          entry.kind == PrivateRootEntry::Kind::empty_folder)
        return;
      entry.nested = true;
    } else {
      fs::path parent;
      for (const fs::path& part : path.parent_path()) {
        parent /= part;
        if (parent == parent.root_path()) continue;
        const std::string staged = staging + parent.string();
        if (made.insert(staged).second) entry.parents.push_back(staged);
      }
      made.insert(entry.staged);
    }
    if (entry.kind == PrivateRootEntry::Kind::link) links.push_back(path);
    if (entry.kind == PrivateRootEntry::Kind::folder) folders.emplace_back(path, entry.writable);
    namespaces.root.push_back(std::move(entry));
  };
  for (const auto& [path, candidate] : candidates) {
    if (auto entry = entry_for(candidate)) place(std::move(*entry));
  }
  auto empty_folder = [&](const fs::path& named) {
    const std::optional<fs::path> path = bindable_path(named);
    if (!path) return;
    place(PrivateRootEntry{.kind = PrivateRootEntry::Kind::empty_folder, .path = path->string(),
                           .staged = staging + path->string()});
  };
  for (const char* shared : {"/tmp", "/var/tmp"}) empty_folder(shared);
  if (!working_dir.empty()) empty_folder(working_dir);
  namespaces.trees.assign(namespaces.root.size(), -1);
  return namespaces;
}

int enter_private_namespaces(PrivateNamespaces& namespaces) {
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | (namespaces.network ? CLONE_NEWNET : 0)) != 0) return errno;
  // A process without privileges maps only its own ids, after giving up setgroups.
  if (int error = write_whole("/proc/self/setgroups", "deny"); error != 0) return error;
  if (int error = write_whole("/proc/self/uid_map", namespaces.uid_map); error != 0) return error;
  if (int error = write_whole("/proc/self/gid_map", namespaces.gid_map); error != 0) return error;
  // Nothing mounted here reaches the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  return make_private_root(namespaces);
}

bool private_namespaces_available() {
  if (environment_value("OSTREL_TEST_NO_PRIVATE_NAMESPACES") == "1") return false;
  static const bool available = [] {
    PrivateNamespaces namespaces = private_namespaces_for({}, {}, {});
    pid_t child = ::fork();
    if (child == 0) ::_exit(enter_private_namespaces(namespaces) == 0 ? 0 : 1);
    if (child < 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return available;
}

}  // namespace ostrel::infra
