#pragma once
// Namespaces of a confined child's own (`ProcessConfinement::private_namespaces`):
// a user namespace (which makes the others unprivileged, so no user needs a
// privilege for them), a mount namespace and, without the network, a network
// namespace with nothing in it, which also holds no abstract unix socket bound
// outside. Inside, the child gets a private root: a tmpfs made root with
// `pivot_root` that holds what its rules grant and nothing else, each at the
// path it has outside: the system's trees and files, the devices, its
// readable and runnable roots read only, its writable roots read-write, an
// empty read-only /tmp and /var/tmp (a program that would put its files and
// sockets there finds them closed), its working folder, and /proc, where
// Landlock keeps every process outside the child's domain out of reach (its
// root, its working folder, its descriptors), so /proc leads nowhere else.
// No /run, no home, no host /tmp: a named socket bound outside the run is
// nowhere in reach, whatever the kernel's Landlock ABI.
//
// Each bound tree is the one the ruleset grants: the parent notes the device
// and inode it found at each path, and the child binds a path only where it
// finds that same file, so a root the model swapped for a link (or a folder
// on the way swapped) between the two fails the start. A root that is a link
// is left out, as the ruleset leaves it out; a system path that is a link
// becomes the same link inside. What lies inside a bound folder is bound only
// where it needs more (a writable folder inside a read-only tree).
//
// The root is made by the child before its seccomp filter, which refuses
// mounts, and before its ruleset; the parent's own view never changes.
#include <sys/types.h>

#include <filesystem>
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
  std::string uid_map;  // "<uid> <uid> 1", the child's own ids only
  std::string gid_map;
  bool network = false;  // a network namespace of its own too
  std::vector<PrivateRootEntry> root;
  std::vector<int> trees;  // the child's scratch: one descriptor per entry
};

// The namespaces and root of a child that runs `program` (as the ruleset
// names it) in `working_dir` under `confinement`.
PrivateNamespaces private_namespaces_for(const ProcessConfinement& confinement, const std::filesystem::path& program,
                                         const std::filesystem::path& working_dir);

// True when an unprivileged process may make the namespaces and the root
// above (asked once per process, in a throwaway child). The test setting
// OSTREL_TEST_NO_PRIVATE_NAMESPACES=1 makes it false, as on a kernel that
// refuses them.
bool private_namespaces_available();

// In the child between fork and exec (async-signal-safe), before its
// ruleset: enters the namespaces and its private root, whose working folder
// is then "/". Returns 0 or the errno of the failing call (ESTALE where a
// path no longer holds what the parent found there).
int enter_private_namespaces(PrivateNamespaces& namespaces);

}  // namespace ostrel::infra
