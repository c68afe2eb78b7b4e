#pragma once
// Confining a child with a Landlock ruleset (Linux 5.13 and later): the child
// may read the folders it is given and what a program needs to start (/usr,
// /lib*, /bin, /sbin, the loader's and locale's files of /etc, the file-type
// table, the font cache and the two kernel settings memory allocators read,
// /proc/sys/vm/overcommit_memory and the transparent huge pages mode), may write
// only to its writable folders, /dev/null and the descriptors it inherits (its
// output pipes), and may not connect over TCP where the kernel's ABI can
// refuse it (4 and later) unless the confinement keeps the network open.
// Nothing else of /proc is readable: Landlock names paths, and a rule for the
// child's own /proc/<pid> cannot be made before the child exists, so a
// confined program cannot look at any process, itself included.
//
// Access is granted by folder: each root is opened without following a
// symbolic link in its last component and must be a folder, so a file the
// confined program (or the model behind it) replaced by a link to something
// outside grants nothing. A root that is a regular file is granted as that one
// file (its inode, whatever name later points elsewhere); a link is left out.
//
// A confined child and everything it starts stay in the child's process
// group: a seccomp filter refuses setsid and setpgid, so killing the group at
// the end of the call ends every descendant. The same filter lets the child
// create IPv4 and IPv6 sockets only (socketpair stays): no unix-domain
// socket, so no named socket outside the walls (an agent, a session bus) can
// be reached, and no packet, netlink, vsock or XDP socket. It refuses
// io_uring, whose queued operations would pass the filter, the kernel
// keyrings (keyctl, add_key, request_key), which Landlock does not wall, and
// every call that reaches the kernel or the machine rather than the child's
// own work: BPF, performance counters, modules, kexec, reboot, swap, the
// clocks, accounting, quotas, host names, file handles, mounts, chroot and
// namespaces (unshare, setns, a clone that makes them). Where the ABI has
// scopes (6 and later) the child may neither signal processes outside its
// domain nor reach abstract unix sockets bound outside it, and where it
// governs named sockets (9 and later) it may connect to no named socket bound
// outside its domain. A program that needs unix sockets for its own IPC (an
// office suite's converter) may create them only where nothing bound outside
// its domain is in its reach: named sockets, because it runs in a private root
// (`private_namespaces.hpp`) or the kernel governs them, and abstract ones,
// because it has a network namespace of its own or the kernel has scopes.
//
// The child holds no capability, even when its user is root: it gives up the
// bounding, ambient, inheritable, permitted and effective sets and locks the
// securebits that would let a root exec grant them again.
//
// The ruleset is built in the parent; the child only drops its capabilities,
// turns on no_new_privs and restricts itself between fork and exec.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/unique_fd.hpp"

namespace ostrel::infra {

struct ProcessConfinement {
  // Folders read with everything below them, read only.
  std::vector<std::filesystem::path> readable;
  // Folders whose programs may also run (a runtime's interpreter and libraries).
  std::vector<std::filesystem::path> runnable;
  // Folders the child may change in every way (create, write, remove, run).
  std::vector<std::filesystem::path> writable;
  // TCP stays open (scripts that fetch data); the name service's files of
  // /etc, the certificate stores and the interpreters' configuration there
  // become readable.
  bool network = false;
  // The user and group database (/etc/passwd, /etc/group, /etc/nsswitch.conf),
  // for a program whose whole job is naming the user.
  bool user_database = false;
  // Unix-domain sockets may be created (for the program's own IPC) where no
  // socket bound outside the child's domain, named or abstract, is in its
  // reach (`unix_sockets_kept_private`); elsewhere creating them stays refused.
  bool own_unix_sockets = false;
  // The child runs in namespaces of its own (a user namespace, which makes
  // the others unprivileged) with a private root that holds only what these
  // rules name, and, without the network, a network namespace with nothing in
  // it (`private_namespaces.hpp`). The start fails where the kernel refuses
  // them (`private_namespaces_available`).
  bool private_namespaces = false;
};

// What a confinement grants, path by path, in the order the ruleset adds its
// rules: the system's paths, the network's files, the program, the devices,
// the user database, then the readable, runnable and writable roots. The
// ruleset and the private root are both made from this one list.
enum class GrantAccess {
  read,    // read, folders listed
  run,     // read and run
  device,  // a device read and written (/dev/null)
  write,   // every change
};
struct ConfinementGrant {
  std::filesystem::path path;
  GrantAccess access = GrantAccess::read;
  // A path of the system's, whose links are followed; a root the caller
  // names grants nothing when it is a link.
  bool system = false;
};
std::vector<ConfinementGrant> confinement_grants(const ProcessConfinement& confinement,
                                                 const std::filesystem::path& program);

// The Landlock ABI version of the running kernel, 0 when it has none or will
// not let a process restrict itself (asked once per process). The test
// setting OSTREL_TEST_LANDLOCK_ABI makes the program see an older version
// (never a newer one): the rulesets then ask only that version's rights.
int landlock_abi_version();

// True when a child that asks for unix sockets of its own may have them:
// none bound outside its domain is in its reach, named (its private root, or
// ABI 9) nor abstract (its network namespace, or the scopes of ABI 6).
bool unix_sockets_kept_private(const ProcessConfinement& confinement);

// The ruleset's descriptor (close-on-exec), for `landlock_restrict_self` in the
// child. The readable paths that do not exist are left out; the program to run
// is made executable wherever it lies.
std::expected<UniqueFd, std::string> build_landlock_ruleset(const ProcessConfinement& confinement,
                                                            const std::filesystem::path& program);

// In the child between fork and exec (async-signal-safe): every capability
// given up, no_new_privs, the filter above, then the ruleset. With
// `unix_sockets` the filter lets the child create unix-domain sockets (the
// caller checked `unix_sockets_kept_private`). Returns 0 or the errno of
// the failing call.
int restrict_self_with_landlock(int ruleset_fd, bool unix_sockets);

// In the child between fork and exec (async-signal-safe): adds a rule to the
// ruleset that lets the file at `path` be read, for a file the parent could
// not name (one of the run's own /proc). Returns 0 or the errno of the
// failing call.
int allow_reading_in_child(int ruleset_fd, const char* path);

// In the child between fork and exec (async-signal-safe): gives up every
// capability for good, as `restrict_self_with_landlock` does first.
int give_up_every_capability();

}  // namespace ostrel::infra
