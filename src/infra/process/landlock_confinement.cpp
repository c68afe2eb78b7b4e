#include "infra/process/landlock_confinement.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "infra/config/environment.hpp"

namespace ostrel::infra {
namespace {

// The kernel's interface, spelled out here because the system headers only
// know its first versions.
constexpr unsigned create_ruleset_version = 1U << 0;
constexpr int rule_path_beneath = 1;

constexpr std::uint64_t fs_execute = 1ULL << 0;
constexpr std::uint64_t fs_write_file = 1ULL << 1;
constexpr std::uint64_t fs_read_file = 1ULL << 2;
constexpr std::uint64_t fs_read_dir = 1ULL << 3;
constexpr std::uint64_t fs_truncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t fs_ioctl_dev = 1ULL << 15;  // ABI 5
constexpr std::uint64_t fs_resolve_unix = 1ULL << 16;  // ABI 9: connecting to a named unix socket
constexpr std::uint64_t net_connect_tcp = 1ULL << 1;  // ABI 4
constexpr std::uint64_t scope_abstract_unix_socket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t scope_signal = 1ULL << 1;  // ABI 6
constexpr std::uint64_t file_rights = fs_execute | fs_write_file | fs_read_file | fs_truncate | fs_ioctl_dev;
constexpr std::uint64_t read_rights = fs_read_file | fs_read_dir;

struct RulesetAttr {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};

struct [[gnu::packed]] PathBeneathAttr {
  std::uint64_t allowed_access = 0;
  std::int32_t parent_fd = -1;
};

// Every file-system right the ABI knows, so nothing it can refuse is left open.
std::uint64_t handled_fs_rights(int abi) {
  if (abi >= 9) return (1ULL << 17) - 1;
  if (abi >= 5) return (1ULL << 16) - 1;
  if (abi >= 3) return (1ULL << 15) - 1;
  if (abi == 2) return (1ULL << 14) - 1;
  return (1ULL << 13) - 1;
}

long create_ruleset(const RulesetAttr* attr, std::size_t size, unsigned flags) {
  return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
}

// Asks the kernel for its version, then checks in a throwaway child that a
// process may really restrict itself (a container's filter may refuse it).
int probe_abi() {
  long version = create_ruleset(nullptr, 0, create_ruleset_version);
  if (version <= 0) return 0;
  pid_t child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    RulesetAttr attr{.handled_access_fs = fs_read_file};
    long fd = create_ruleset(&attr, sizeof attr.handled_access_fs, 0);
    bool ok = fd >= 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
              ::syscall(SYS_landlock_restrict_self, static_cast<int>(fd), 0) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? static_cast<int>(version) : 0;
}

// What a program needs to start and to read its locale, the table of file
// types (Python's mimetypes reads it on import, the spreadsheet writers with
// it), the system's font cache and matplotlib's system settings (Debian's
// matplotlib reads them on import); the rest of /etc (the user database, host
// names, configuration) stays closed. The kernel's overcommit and huge-page
// settings are read by memory allocators as a program starts (one that cannot
// read the first commits every page with a call of its own, which made uv's
// start ten times longer). These belong to the system and hold no user's
// data, so a link among them is followed.
constexpr std::array<const char*, 16> system_paths{
    "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
    "/etc/ld.so.cache", "/etc/ld.so.preload", "/etc/locale.alias", "/etc/localtime",
    "/etc/mime.types", "/var/cache/fontconfig", "/etc/matplotlibrc",
    "/proc/sys/vm/overcommit_memory", "/sys/kernel/mm/transparent_hugepage/enabled",
};

// What name resolution and TLS read when the network stays open.
constexpr std::array<const char*, 12> network_system_paths{
    "/etc/resolv.conf", "/etc/hosts",         "/etc/nsswitch.conf", "/etc/gai.conf",
    "/etc/host.conf",   "/etc/services",      "/etc/protocols",     "/etc/ssl",
    "/etc/pki",         "/etc/ca-certificates", "/etc/crypto-policies", "/etc/fonts",
};

// The child's filter. It refuses setsid and setpgid (and every call of a
// foreign or x32 ABI, whose numbers differ), so nothing the child starts
// leaves its process group; io_uring, whose queued operations open files and
// sockets past this filter; the kernel keyrings, which Landlock does not wall
// (a key another process of the user added would be found and read); and the
// calls that reach the kernel itself or another view of the system (BPF,
// performance counters, modules, mounts and namespaces, swap, reboot, the
// clocks, accounting, quotas, file handles), none of which a confined tool
// needs. A clone that would make namespaces is refused, as is one that would
// make its child a sibling (CLONE_PARENT: the child of whoever started the
// run, outside the run's own tree, so neither the run's end nor its PID
// space's end would reap it); clone3, whose flags a filter cannot read,
// answers ENOSYS, so the C library falls back to clone.
// Sockets may be IPv4 and IPv6 only: no packet, raw-family, netlink, vsock or
// XDP socket, and no unix-domain socket, through which a named socket outside
// the walls (an agent, a session bus that starts services) would answer, while
// socketpair stays for the event loops that use it.
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_X86_64;
#else
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_AARCH64;
#endif
constexpr std::uint32_t refused = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr std::uint32_t refused_socket = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
constexpr std::uint32_t unknown_call = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
// The low word of the first argument (both ABIs are little-endian): the
// kernel reads the socket family as an int, and the clone flags refused all
// lie in the low word.
constexpr std::uint32_t first_argument_low = offsetof(seccomp_data, args);
constexpr std::uint32_t refused_clone_flags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                              CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_PARENT;

constexpr auto refused_calls = std::to_array<std::uint32_t>({
    SYS_setsid, SYS_setpgid, SYS_io_uring_setup,
    // Keyrings.
    SYS_keyctl, SYS_add_key, SYS_request_key,
    // The kernel and the machine.
    SYS_bpf, SYS_perf_event_open, SYS_userfaultfd, SYS_init_module, SYS_finit_module, SYS_delete_module,
    SYS_kexec_load, SYS_kexec_file_load, SYS_reboot, SYS_swapon, SYS_swapoff, SYS_acct, SYS_quotactl,
    SYS_quotactl_fd, SYS_settimeofday, SYS_clock_settime, SYS_clock_adjtime, SYS_adjtimex, SYS_sethostname,
    SYS_setdomainname, SYS_syslog, SYS_vhangup, SYS_fanotify_init, SYS_open_by_handle_at,
    // Mounts, roots and namespaces.
    SYS_mount, SYS_umount2, SYS_pivot_root, SYS_chroot, SYS_unshare, SYS_setns, SYS_move_mount, SYS_open_tree,
    SYS_fsopen, SYS_fsconfig, SYS_fsmount, SYS_fspick, SYS_mount_setattr,
#if defined(__x86_64__)
    SYS_iopl, SYS_ioperm, SYS_uselib, SYS__sysctl, SYS_lookup_dcookie, SYS_nfsservctl,
#endif
});

// Jumps of classic BPF go forward only, by at most 255 instructions.
constexpr unsigned char forward(std::size_t from, std::size_t to) { return static_cast<unsigned char>(to - from - 1); }

// With `unix_sockets` (a child whose ruleset keeps every socket bound outside
// its domain out of reach) unix-domain sockets may be created too.
constexpr auto child_filter(bool unix_sockets) {
  constexpr std::size_t head = 4;  // the architecture check, then the number
#if defined(__x86_64__)
  constexpr std::size_t x32_check = 1;
#else
  constexpr std::size_t x32_check = 0;
#endif
  constexpr std::size_t list = head + x32_check;
  constexpr std::size_t dispatch = list + refused_calls.size();  // clone3, socket, clone
  constexpr std::size_t allow_main = dispatch + 3;
  constexpr std::size_t socket_block = allow_main + 1;  // load, 3 families, refuse
  constexpr std::size_t clone_block = socket_block + 5;  // load, flags test
  constexpr std::size_t refuse = clone_block + 2;
  constexpr std::size_t no_such_call = refuse + 1;
  constexpr std::size_t refuse_socket = no_such_call + 1;
  constexpr std::size_t allow = refuse_socket + 1;
  std::array<sock_filter, allow + 1> filter{};
  filter[0] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  filter[1] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_audit_arch, 1, 0);
  filter[2] = BPF_STMT(BPF_RET | BPF_K, refused);
  filter[3] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  filter[head] = BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, forward(head, refuse), 0);
#endif
  for (std::size_t i = 0; i < refused_calls.size(); ++i)
    filter[list + i] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refused_calls[i], forward(list + i, refuse), 0);
  filter[dispatch] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, forward(dispatch, no_such_call), 0);
  filter[dispatch + 1] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, forward(dispatch + 1, socket_block), 0);
  filter[dispatch + 2] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, forward(dispatch + 2, clone_block), 0);
  filter[allow_main] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  filter[socket_block] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first_argument_low);
  filter[socket_block + 1] =
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, forward(socket_block + 1, allow), 0);
  filter[socket_block + 2] =
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, forward(socket_block + 2, allow), 0);
  filter[socket_block + 3] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX,
                                      forward(socket_block + 3, unix_sockets ? allow : refuse_socket), 0);
  filter[socket_block + 4] = BPF_STMT(BPF_RET | BPF_K, refused_socket);
  filter[clone_block] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first_argument_low);
  filter[clone_block + 1] =
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, refused_clone_flags, forward(clone_block + 1, refuse),
               forward(clone_block + 1, allow));
  filter[refuse] = BPF_STMT(BPF_RET | BPF_K, refused);
  filter[no_such_call] = BPF_STMT(BPF_RET | BPF_K, unknown_call);
  filter[refuse_socket] = BPF_STMT(BPF_RET | BPF_K, refused_socket);
  filter[allow] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  static_assert(allow - head < 256, "a jump of the filter is longer than classic BPF allows");
  return filter;
}
constexpr auto unix_sockets_refused_filter = child_filter(false);
constexpr auto unix_sockets_allowed_filter = child_filter(true);
#define OSTREL_PROCESS_GROUP_FILTER 1
#endif

// Gives up every capability for good: the bounding set (where the child holds
// the right to change it: root, or anyone inside a user namespace of its
// own), the ambient and inheritable sets, then the permitted and effective
// ones, with the securebits that keep a root exec from granting them again.
// With no_new_privs nothing the child runs gains one either. Safe between
// fork and exec. Returns 0 or the errno of the failing call.
int drop_every_capability() {
  for (unsigned long cap = 0; cap < 64; ++cap) {
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == 0) continue;
    if (errno == EINVAL) break;  // past the kernel's last capability
    if (errno == EPERM) break;   // no right to change it: nothing to give up there
    return errno;
  }
  constexpr unsigned long locked_bits = (1UL << 0) | (1UL << 1) |  // no root privileges, locked
                                        (1UL << 2) | (1UL << 3) |  // no fix-up on uid changes, locked
                                        (1UL << 5) |                // keep-caps locked off
                                        (1UL << 6) | (1UL << 7);   // no ambient raise, locked
  if (::prctl(PR_SET_SECUREBITS, locked_bits, 0, 0, 0) != 0 && errno != EPERM) return errno;
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return errno;
  struct {
    std::uint32_t version;
    int pid;
  } header{0x20080522, 0};  // _LINUX_CAPABILITY_VERSION_3
  struct {
    std::uint32_t effective, permitted, inheritable;
  } none[2]{};
  if (::syscall(SYS_capset, &header, none) != 0) return errno;
  return 0;
}

// Opens a root the caller names: the last component is never followed.
// Empty (no error) when it is missing, a link or neither folder nor file.
std::expected<UniqueFd, int> open_root(const std::filesystem::path& path, bool& is_folder) {
  UniqueFd target(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (target.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return UniqueFd();
    return std::unexpected(errno);
  }
  struct stat info {};
  if (::fstat(target.get(), &info) != 0) return std::unexpected(errno);
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return UniqueFd();
  is_folder = S_ISDIR(info.st_mode);
  return target;
}

}  // namespace

int landlock_abi_version() {
  static const int kernel = probe_abi();
  const auto cap = environment_value("OSTREL_TEST_LANDLOCK_ABI");
  if (!cap || cap->empty()) return kernel;
  int older = 0;
  const auto [end, error] = std::from_chars(cap->data(), cap->data() + cap->size(), older);
  if (error != std::errc() || end != cap->data() + cap->size() || older < 0) return kernel;
  return std::min(kernel, older);
}

bool unix_sockets_kept_private(const ProcessConfinement& confinement) {
  if (!confinement.own_unix_sockets) return false;
  const int abi = landlock_abi_version();
  const bool named = abi >= 9 || confinement.private_namespaces;
  const bool abstract = abi >= 6 || (confinement.private_namespaces && !confinement.network);
  return named && abstract;
}

std::vector<ConfinementGrant> confinement_grants(const ProcessConfinement& confinement,
                                                 const std::filesystem::path& program) {
  std::vector<ConfinementGrant> grants;
  auto system = [&](const std::filesystem::path& path, GrantAccess access) {
    grants.push_back({.path = path, .access = access, .system = true});
  };
  auto roots = [&](const std::vector<std::filesystem::path>& paths, GrantAccess access) {
    for (const auto& path : paths) grants.push_back({.path = path, .access = access});
  };
  for (const char* path : system_paths) system(path, GrantAccess::run);
  if (confinement.network) {
    for (const char* path : network_system_paths) system(path, GrantAccess::read);
    // The interpreters' own configuration ("/etc/python3.11", the site
    // customisation a distribution links in from there).
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/etc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("python") || name.starts_with("perl") || name.starts_with("ruby"))
        system(entry.path(), GrantAccess::read);
    }
  }
  // The program itself, wherever it lies; a link to it was resolved by the
  // caller's search, and a program that is a link is run only where its
  // target is granted already.
  if (!program.empty()) grants.push_back({.path = program, .access = GrantAccess::run});
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/full"}) system(device, GrantAccess::device);
  for (const char* device : {"/dev/random", "/dev/urandom"}) system(device, GrantAccess::read);
  if (confinement.user_database) {
    for (const char* path : {"/etc/passwd", "/etc/group", "/etc/nsswitch.conf"}) system(path, GrantAccess::read);
  }
  roots(confinement.readable, GrantAccess::read);
  roots(confinement.runnable, GrantAccess::run);
  roots(confinement.writable, GrantAccess::write);
  return grants;
}

std::expected<UniqueFd, std::string> build_landlock_ruleset(const ProcessConfinement& confinement,
                                                            const std::filesystem::path& program) {
  const int abi = landlock_abi_version();
  if (abi <= 0) return std::unexpected(std::string("this kernel offers no Landlock confinement"));
  auto failure = [](std::string_view what, int error) {
    return std::unexpected(fmt::format("Landlock {}: {}", what, std::generic_category().message(error)));
  };

  const std::uint64_t handled = handled_fs_rights(abi);
  RulesetAttr attr{.handled_access_fs = handled,
                   .handled_access_net = abi >= 4 && !confinement.network ? net_connect_tcp : 0,
                   .scoped = abi >= 6 ? scope_abstract_unix_socket | scope_signal : 0};
  const std::size_t attr_size = abi >= 6   ? sizeof attr
                                : abi >= 4 ? offsetof(RulesetAttr, scoped)
                                           : sizeof attr.handled_access_fs;
  long fd = create_ruleset(&attr, attr_size, 0);
  if (fd < 0) return failure("ruleset", errno);
  UniqueFd ruleset(static_cast<int>(fd));

  // A rule on a file may hold only the rights that apply to files.
  auto add_rule = [&](const UniqueFd& target, bool is_folder, std::uint64_t rights,
                      const std::filesystem::path& path) -> std::expected<void, std::string> {
    if (!is_folder) rights &= file_rights;
    // No folder grants connecting to a named socket bound outside the domain;
    // the child's own sockets stay reachable whatever the rules.
    rights &= ~fs_resolve_unix;
    PathBeneathAttr rule{.allowed_access = rights & handled, .parent_fd = target.get()};
    if (::syscall(SYS_landlock_add_rule, ruleset.get(), rule_path_beneath, &rule, 0) != 0)
      return failure(fmt::format("rule for \"{}\"", path.string()), errno);
    return {};
  };
  auto allow_system = [&](const std::filesystem::path& path, std::uint64_t rights) -> std::expected<void, std::string> {
    UniqueFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (target.get() < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {};
      return failure(fmt::format("rule for \"{}\"", path.string()), errno);
    }
    struct stat info {};
    if (::fstat(target.get(), &info) != 0) return failure(fmt::format("rule for \"{}\"", path.string()), errno);
    return add_rule(target, S_ISDIR(info.st_mode), rights, path);
  };
  auto allow_root = [&](const std::filesystem::path& path, std::uint64_t rights) -> std::expected<void, std::string> {
    bool is_folder = false;
    auto target = open_root(path, is_folder);
    if (!target) return failure(fmt::format("rule for \"{}\"", path.string()), target.error());
    if (!*target) return {};
    return add_rule(*target, is_folder, rights, path);
  };

  auto rights_of = [&](GrantAccess access) -> std::uint64_t {
    switch (access) {
      case GrantAccess::read:
        return read_rights;
      case GrantAccess::run:
        return fs_execute | read_rights;
      case GrantAccess::device:
        return fs_read_file | fs_write_file | fs_truncate;
      case GrantAccess::write:
        break;
    }
    return handled;
  };
  for (const ConfinementGrant& grant : confinement_grants(confinement, program)) {
    const std::uint64_t rights = rights_of(grant.access);
    if (auto added = grant.system ? allow_system(grant.path, rights) : allow_root(grant.path, rights); !added)
      return std::unexpected(added.error());
  }
  return ruleset;
}

int give_up_every_capability() { return drop_every_capability(); }

int allow_reading_in_child(int ruleset_fd, const char* path) {
  const int target = ::open(path, O_PATH | O_CLOEXEC);
  if (target < 0) return errno;
  PathBeneathAttr rule{.allowed_access = fs_read_file, .parent_fd = target};
  const int error = ::syscall(SYS_landlock_add_rule, ruleset_fd, rule_path_beneath, &rule, 0) == 0 ? 0 : errno;
  ::close(target);
  return error;
}

int restrict_self_with_landlock(int ruleset_fd, bool unix_sockets) {
  if (int error = drop_every_capability(); error != 0) return error;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
#ifdef OSTREL_PROCESS_GROUP_FILTER
  const auto& filter = unix_sockets ? unix_sockets_allowed_filter : unix_sockets_refused_filter;
  sock_fprog program{.len = static_cast<unsigned short>(filter.size()), .filter = const_cast<sock_filter*>(filter.data())};
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) return errno;
#else
  (void)unix_sockets;
#endif
  if (::syscall(SYS_landlock_restrict_self, ruleset_fd, 0) != 0) return errno;
  return 0;
}

}  // namespace ostrel::infra
