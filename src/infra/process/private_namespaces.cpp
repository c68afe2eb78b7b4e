#include "infra/process/private_namespaces.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "infra/config/environment.hpp"
#include "infra/files/unique_fd.hpp"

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

// Where the run's own /proc goes, in the root it makes and in the system's.
constexpr const char* proc = "/proc";
constexpr const char* staged_proc = "/tmp/proc";
// The one setting of /proc a run reads (memory allocators do as a program
// starts); the ruleset grants the system's, which the run's /proc hides.
constexpr const char* overcommit_setting = "/sys/vm/overcommit_memory";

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

// The run's own /proc at `at` (its PID namespace's, mounted by one of its
// processes), with the overcommit setting there added to the ruleset.
int mount_own_proc(const char* at, int ruleset_fd, const char** step) {
  *step = "mounting its own /proc";
  if (::mount("proc", at, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return errno;
  if (ruleset_fd < 0) return 0;
  char setting[64] = {};
  const std::size_t length = std::string_view(at).size();
  std::memcpy(setting, at, length);
  std::memcpy(setting + length, overcommit_setting, std::string_view(overcommit_setting).size());
  *step = "granting its own /proc's overcommit setting";
  return allow_reading_in_child(ruleset_fd, setting);
}

int make_private_root(PrivateNamespaces& namespaces, int ruleset_fd, const char** step) {
  *step = "taking the trees its rules grant";
  if (int error = take_trees(namespaces); error != 0) return error;
  *step = "mounting its root";
  if (::mount("tmpfs", staging, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return errno;
  *step = "placing the trees its rules grant";
  if (int error = place_entries(namespaces); error != 0) return error;
  if (int error = make_folder(staged_proc); error != 0) return error;
  // Mounted while the system's /proc is in view, as the kernel asks of a
  // /proc mounted in a user namespace.
  if (int error = mount_own_proc(staged_proc, ruleset_fd, step); error != 0) return error;
  *step = "making its root the root";
  if (::mkdir(old_root, 0700) != 0) return errno;
  if (::syscall(SYS_pivot_root, staging, old_root) != 0) return errno;
  if (::chdir("/") != 0) return errno;
  if (::umount2(old_root_inside, MNT_DETACH) != 0) return errno;
  if (::rmdir(old_root_inside) != 0) return errno;
  return read_only(AT_FDCWD, "/", 0);
}

// Reads what a child reports of how it went; false when it ended before it
// wrote it all.
template <class Outcome>
bool read_outcome(int fd, Outcome& outcome) {
  std::size_t got = 0;
  while (got < sizeof outcome) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&outcome) + got, sizeof outcome - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof outcome;
}

// The user namespace every run joins, and why there is none when there is not.
struct SharedUserNamespace {
  int fd = -1;
  std::optional<std::string> refusal;
};

std::string system_setting(const char* path) {
  UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return {};
  char text[32] = {};
  const ssize_t got = ::read(file.get(), text, sizeof text - 1);
  std::string value(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// Ubuntu's AppArmor (23.10 and later) lets a program without a profile make a
// user namespace but gives it no capability there.
bool apparmor_restricts_user_namespaces() {
  return system_setting("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") == "1";
}

std::string refusal_of(const char* step, int error) {
  if ((error == EPERM || error == EACCES) && apparmor_restricts_user_namespaces())
    return "AppArmor gives the user namespaces of a program without a profile of its own no rights "
           "(kernel.apparmor_restrict_unprivileged_userns is 1); a profile for this program that allows userns "
           "grants them";
  if (std::string_view(step) == "mounting its own /proc" && error == EPERM)
    return "the system's /proc is partly hidden (as in a container), so a run cannot mount a /proc of its own";
  return fmt::format("{} failed: {}", step, std::generic_category().message(error));
}

std::string user_namespace_refusal(int error) {
  if (system_setting("/proc/sys/user/max_user_namespaces") == "0")
    return "the kernel allows no user namespaces (user.max_user_namespaces is 0)";
  if (system_setting("/proc/sys/kernel/unprivileged_userns_clone") == "0")
    return "the kernel lets no unprivileged program make a user namespace (kernel.unprivileged_userns_clone is 0)";
  if (error == ENOSPC) return "the user has as many user namespaces as the kernel allows (user.max_user_namespaces)";
  if (error == EPERM)
    return "the system refuses this program a user namespace (unshare: Operation not permitted), as a container's "
           "filter does";
  return refusal_of("making a user namespace", error);
}

// A child that is still dumpable (so it may write its own /proc files) makes
// the namespace and maps this user's ids in it; the process keeps a
// descriptor of it, and the child ends.
SharedUserNamespace make_shared_user_namespace() {
  if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1)
    return {.refusal = "the program made itself non-dumpable before it made the user namespace its runs join"};
  const std::string uid_map = fmt::format("{0} {0} 1", ::getuid());
  const std::string gid_map = fmt::format("{0} {0} 1", ::getgid());
  int report[2];
  int release[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {.refusal = refusal_of("making a pipe", errno)};
  UniqueFd report_read(report[0]), report_write(report[1]);
  if (::pipe2(release, O_CLOEXEC) != 0) return {.refusal = refusal_of("making a pipe", errno)};
  UniqueFd release_read(release[0]), release_write(release[1]);
  const pid_t child = ::fork();
  if (child < 0) return {.refusal = refusal_of("starting a child", errno)};
  if (child == 0) {
    ::close(release[1]);
    int outcome[2] = {0, 0};  // the step that failed (1-4) and its errno
    if (::unshare(CLONE_NEWUSER) != 0) {
      outcome[0] = 1;
      outcome[1] = errno;
    } else {
      // A process without privileges maps only its own ids, after giving up setgroups.
      const std::pair<const char*, std::string_view> files[] = {
          {"/proc/self/setgroups", "deny"}, {"/proc/self/uid_map", uid_map}, {"/proc/self/gid_map", gid_map}};
      for (int i = 0; i < 3 && outcome[0] == 0; ++i)
        if (int error = write_whole(files[i].first, files[i].second); error != 0) {
          outcome[0] = i + 2;
          outcome[1] = error;
        }
    }
    (void)!::write(report[1], outcome, sizeof outcome);
    char byte;
    while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  report_write.reset();
  release_read.reset();
  int outcome[2] = {0, EIO};
  const bool told = read_outcome(report_read.get(), outcome);
  SharedUserNamespace made;
  if (!told) {
    made.refusal = "the child that makes the user namespace ended before it said how it went";
  } else if (outcome[0] == 1) {
    made.refusal = user_namespace_refusal(outcome[1]);
  } else if (outcome[0] != 0) {
    constexpr const char* files[] = {"denying setgroups in the user namespace", "mapping the user's id in it",
                                     "mapping the user's group in it"};
    made.refusal = refusal_of(files[outcome[0] - 2], outcome[1]);
  } else {
    UniqueFd opened(::open(fmt::format("/proc/{}/ns/user", child).c_str(), O_RDONLY | O_CLOEXEC));
    // Above 0-2, which a child's own standard streams take before it joins.
    if (opened && opened.get() < 3) opened.reset(::fcntl(opened.get(), F_DUPFD_CLOEXEC, 3));
    if (!opened) made.refusal = refusal_of("opening the user namespace", errno);
    else made.fd = opened.release();
  }
  release_write.reset();
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return made;
}

// Read by the children, which must not run the lookup's first call themselves.
int user_namespace_fd = -1;

const SharedUserNamespace& shared_user_namespace() {
  static const SharedUserNamespace made = [] {
    SharedUserNamespace namespace_made = make_shared_user_namespace();
    user_namespace_fd = namespace_made.fd;
    return namespace_made;
  }();
  return made;
}

constexpr const char* unnamed_step = "making the run's namespaces";

// What the probe's child reports: the errno of the call that failed (0: none)
// and that call's name, as the steps give it.
struct ProbeOutcome {
  int error = EIO;
  char step[96] = {};
};

// A throwaway child makes every namespace and the root a run would, with a
// process of the new PID namespace mounting its /proc; the refusal names the
// call that failed.
std::optional<std::string> probe_run_namespaces() {
  if (const auto& shared = shared_user_namespace(); shared.refusal) return shared.refusal;
  PrivateNamespaces namespaces = private_namespaces_for({.private_namespaces = true}, {}, {});
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return refusal_of("making a pipe", errno);
  UniqueFd report_read(report[0]), report_write(report[1]);
  const pid_t child = ::fork();
  if (child < 0) return refusal_of("starting a child", errno);
  if (child == 0) {
    auto send = [&](const char* step, int error) {
      ProbeOutcome outcome{.error = error};
      std::strncpy(outcome.step, step, sizeof outcome.step - 1);
      (void)!::write(report[1], &outcome, sizeof outcome);
      ::_exit(error == 0 ? 0 : 1);
    };
    const char* step = unnamed_step;
    if (int error = enter_run_namespaces(namespaces, &step); error != 0) send(step, error);
    const pid_t first = ::fork();
    if (first < 0) send("making the mount, PID, IPC and network namespaces", errno);
    if (first == 0) {
      const char* inner = unnamed_step;
      const int error = make_run_root(namespaces, -1, &inner);
      send(inner, error);
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  report_write.reset();
  ProbeOutcome outcome;
  const bool told = read_outcome(report_read.get(), outcome);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!told) return std::string("the child that tries the run's namespaces ended before it said how it went");
  if (outcome.error == 0) return std::nullopt;
  return refusal_of(outcome.step, outcome.error);
}

}  // namespace

PrivateNamespaces private_namespaces_for(const ProcessConfinement& confinement, const fs::path& program,
                                         const fs::path& working_dir) {
  PrivateNamespaces namespaces{.network = confinement.private_namespaces && !confinement.network,
                               .private_root = confinement.private_namespaces};
  if (!namespaces.private_root) return namespaces;
  // Each path once, writable where any grant writes it, in path order, so a
  // folder comes before what lies inside it.
  std::map<fs::path, Candidate> candidates;
  auto add = [&](const fs::path& named, bool writable, bool system) {
    const std::optional<fs::path> path = bindable_path(named);
    if (!path) return;
    auto [at, inserted] = candidates.try_emplace(*path, Candidate{.path = *path, .writable = writable, .system = system});
    if (!inserted) at->second.writable = at->second.writable || writable;
  };
  // The run's own /proc takes the place of the system's and what it grants there.
  for (const ConfinementGrant& grant : confinement_grants(confinement, program)) {
    if (is_within(grant.path.lexically_normal(), proc)) continue;
    add(grant.path, grant.access == GrantAccess::write || grant.access == GrantAccess::device, grant.system);
  }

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

void prepare_private_namespaces() {
  if (environment_value("OSTREL_TEST_NO_PRIVATE_NAMESPACES") == "1") return;
  (void)shared_user_namespace();
}

int enter_run_namespaces(const PrivateNamespaces& namespaces, const char** step) {
  const char* ignored = nullptr;
  if (!step) step = &ignored;
  *step = "joining the user namespace";
  if (::setns(user_namespace_fd, CLONE_NEWUSER) != 0) return errno;
  *step = "making the mount, PID, IPC and network namespaces";
  if (::unshare(CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWIPC | (namespaces.network ? CLONE_NEWNET : 0)) != 0)
    return errno;
  // Nothing mounted here reaches the parent's namespace.
  *step = "making its mounts private";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  return 0;
}

int make_run_root(PrivateNamespaces& namespaces, int ruleset_fd, const char** step) {
  const char* ignored = nullptr;
  if (!step) step = &ignored;
  if (namespaces.private_root) return make_private_root(namespaces, ruleset_fd, step);
  return mount_own_proc(proc, ruleset_fd, step);
}

std::optional<std::string> private_namespaces_refusal() {
  if (environment_value("OSTREL_TEST_NO_PRIVATE_NAMESPACES") == "1")
    return std::string("the kernel lets no unprivileged program make them");
  static const std::optional<std::string> refusal = probe_run_namespaces();
  return refusal;
}

bool private_namespaces_available() { return !private_namespaces_refusal(); }

}  // namespace ostrel::infra
