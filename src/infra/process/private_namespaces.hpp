#pragma once
// Namespaces of a confined child's own. Where the kernel lets this program
// have them, every confined child runs in a PID namespace of its own (with
// an IPC namespace, and a mount namespace whose /proc is a fresh one of that
// PID namespace): it sees and signals only the processes of its own run,
// whatever the kernel's Landlock ABI. Its process 1 is the run's init program
// (run_init.hpp), a small program of its own that ends with the run's
// program and with the caller; the program is process 2, the direct child of
// the caller, so it is waited for, signalled and reported as any child is.
//
// A child asked for `ProcessConfinement::private_namespaces` also gets, without
// the network, a network namespace with nothing in it, which also holds no
// abstract unix socket bound outside, and a private root: a tmpfs made root
// with `pivot_root` that holds what its rules grant and nothing else, each at
// the path it has outside: the system's trees and files, the devices, its
// readable and runnable roots read only, its writable roots read-write, an
// empty read-only /tmp and /var/tmp (a program that would put its files and
// sockets there finds them closed), its working folder, and its own /proc. No
// /run, no home, no host /tmp: a named socket bound outside the run is nowhere
// in reach, whatever the kernel's Landlock ABI.
//
// Each bound tree is the one the ruleset grants: the parent notes the device
// and inode it found at each path, and the child binds a path only where it
// finds that same file, so a root the model swapped for a link (or a folder
// on the way swapped) between the two fails the start. A root that is a link
// is left out, as the ruleset leaves it out; a system path that is a link
// becomes the same link inside. What lies inside a bound folder is bound only
// where it needs more (a writable folder inside a read-only tree).
//
// Every run joins one user namespace, made once while this process may still
// write its own /proc files (`prepare_private_namespaces`): the user
// namespace is what makes the others unprivileged, and mapping a new one
// means writing /proc/self/uid_map, which a process that made itself
// non-dumpable (the core, to keep its memory and environ from the user's
// other processes) cannot do, since its /proc files then belong to root. The
// run's own namespaces are made inside it, each run's apart from every
// other's; what the run starts holds no capability there.
//
// The namespaces and root are made by the child before its seccomp filter,
// which refuses mounts, and before its ruleset; the parent's own view never
// changes.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/process/landlock_confinement.hpp"

namespace ostrel::infra {

// One thing the private root holds, made in the parent (the child may not allocate).
struct PrivateRootEntry {
  enum class Kind { folder, file, link, empty_folder };
  Kind kind = Kind::folder;
  std::string path;         // where it lies, outside and inside
  std::string staged;       // the same below the root being made
  std::string link_target;  // a link's text
  bool writable = false;
  // Inside a folder bound before it: nothing is made for it, it is bound over
  // what that folder holds.
  bool nested = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> parents;  // staged folders made before it, outermost first
};

struct PrivateNamespaces {
  bool network = false;       // a network namespace of its own too
  bool private_root = false;  // the root below; else the system's, with the run's own /proc
  std::vector<PrivateRootEntry> root;
  std::vector<int> trees;  // the child's scratch: one descriptor per entry
};

// Makes the user namespace every run joins, once. Called before the process
// makes itself non-dumpable (`seal_process_secrets`); a process that never
// does makes it on first use.
void prepare_private_namespaces();

// Why a confined child cannot have namespaces of its own here (the kernel's
// limit, a security module's refusal, a call that failed), as a clause; none
// when it can (asked once per process, in a throwaway child that makes them
// all). The test setting OSTREL_TEST_NO_PRIVATE_NAMESPACES=1 answers the
// kernel's refusal, as on a kernel that refuses them.
std::optional<std::string> private_namespaces_refusal();
bool private_namespaces_available();

// The namespaces of a confined child that runs `program` (as the ruleset
// names it) in `working_dir` under `confinement`: a private root and network
// namespace where the confinement asks for them, else the PID, IPC and mount
// namespaces alone. Only where they are available.
PrivateNamespaces private_namespaces_for(const ProcessConfinement& confinement, const std::filesystem::path& program,
                                         const std::filesystem::path& working_dir);

// The steps below, safe between fork and exec: each returns 0 or the errno of
// the failing call (ESTALE where a path no longer holds what the parent found
// there), and `step` (when given) names that call for the refusal's text.
//
// In the caller's child: joins the user namespace and makes the others, so
// its next child is process 1 of the new PID namespace.
int enter_run_namespaces(const PrivateNamespaces& namespaces, const char** step = nullptr);
// In a process of the new PID namespace, before its ruleset: mounts the run's
// own /proc (and makes the private root, whose working folder is then "/"),
// and adds that /proc's overcommit setting to the ruleset `ruleset_fd` (-1:
// none), as the system's one is granted.
int make_run_root(PrivateNamespaces& namespaces, int ruleset_fd, const char** step = nullptr);

}  // namespace ostrel::infra
