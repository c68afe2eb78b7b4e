/*
 * Finds or creates a Python build of a wanted version under one install folder. A request first
 * searches that folder; on a miss it copies an interpreter already on the machine, or has uv
 * install one when the machine has none, and then searches again with the same rules. The folder's
 * contents are the only record of what is installed, so names of builds must match the prefixes
 * the search looks for. A lock per folder and version covers search, install and second search
 * together.
 */
#include "runtime/runtime_manager/managed_python.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "runtime/runtime_manager/uv_failure_text.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// One lock per install folder and version.
std::mutex& install_mutex(const fs::path& install_dir, std::string_view version) {
  // The guard protects only the map and is released on return, so a long install of one version
  // does not hold up another. The returned reference stays valid because each mutex has its own
  // allocation and entries are not erased.
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  // The newline keeps folder and version apart: without it "/py" with "3.12" and "/py3" with ".12"
  // would share one lock.
  auto& slot = locks[install_dir.string() + '\n' + std::string(version)];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// The probe of a host interpreter: its real executable and its version.
constexpr std::string_view probe_script =
    "import sys; print(getattr(sys, '_base_executable', sys.executable)); print('%d.%d.%d' % sys.version_info[:3])";

struct HostInterpreter {
  fs::path executable;   // the real file, links followed
  std::string version;   // "3.11.2"
};

// A file that starts with "#!", or one that cannot be read.
bool starts_as_script(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Answering true makes callers reject the file, so one that cannot be opened is passed over. The
  // same holds below for a file shorter than two bytes.
  if (fd < 0) return true;
  char head[2] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  return got != 2 || (head[0] == '#' && head[1] == '!');
}

// The cheap file checks come first, so a process is started only for an executable regular file
// that is not a script. Any failure means "not this one", and the search goes on to the next
// candidate.
std::optional<HostInterpreter> probe_host_interpreter(const fs::path& candidate, std::string_view version) {
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0 ||
      starts_as_script(candidate))
    return std::nullopt;
  // The limits on time and output keep one odd program on the PATH from stalling the search or
  // flooding memory.
  auto ran = infra::run_process({.program = candidate.string(),
                                 .arguments = {"-c", std::string(probe_script)},
                                 .environment = infra::python_child_environment(),
                                 .timeout = infra::slow_constant(std::chrono::milliseconds(10000)),
                                 .max_output_bytes = 8192});
  if (!ran || ran->timed_out || ran->status.exit_code != 0) return std::nullopt;
  std::istringstream lines(ran->stdout_text);
  std::string executable, full;
  if (!std::getline(lines, executable) || !std::getline(lines, full)) return std::nullopt;
  // The added dot marks the end of a component: "3.12" accepts "3.12.4" but not "3.120.1". A full
  // version such as "3.12.4" is met by equality.
  if (full != version && !full.starts_with(std::string(version) + ".")) return std::nullopt;
  std::error_code ec;
  // The executable the interpreter reports can differ from the candidate, for example when the
  // candidate belongs to a virtual environment, so the resolved file is tested for a script again.
  fs::path real = infra::canonical_path(executable, ec);
  if (ec || starts_as_script(real)) return std::nullopt;
  return HostInterpreter{.executable = std::move(real), .version = std::move(full)};
}

// An interpreter of the version this machine has: python<major.minor>, then
// python<major>, in /usr/bin, /usr/local/bin and the PATH (a shell-script
// shim is no interpreter).
std::optional<HostInterpreter> find_host_interpreter(std::string_view version) {
  // For "3.12" the names are python3.12 and python3; for "3", which has no dot, only python3. The
  // general name is safe to try because the probe checks the version it reports.
  std::vector<std::string> names{fmt::format("python{}", version)};
  if (const auto dot = version.find('.'); dot != std::string_view::npos)
    names.push_back(fmt::format("python{}", version.substr(0, dot)));
  std::vector<fs::path> folders{"/usr/bin", "/usr/local/bin"};
  if (auto path = infra::environment_value("PATH")) {
    std::string_view rest = *path;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // Empty PATH entries, as in "/a::/b", are dropped; joined with a name they would give a path
      // relative to the current folder.
      if (const auto entry = rest.substr(0, colon); !entry.empty()) folders.emplace_back(entry);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  // The two fixed folders are commonly on the PATH as well, and this list keeps a candidate from
  // being started twice. Folders are the outer loop, so both names are tried in one folder before
  // the next.
  std::vector<fs::path> seen;
  for (const auto& folder : folders)
    for (const auto& name : names) {
      fs::path candidate = folder / name;
      if (std::ranges::find(seen, candidate) != seen.end()) continue;
      seen.push_back(candidate);
      if (auto found = probe_host_interpreter(candidate, version)) return found;
    }
  return std::nullopt;
}

// Copies the host interpreter into the install folder as
// cpython-<version>-linux-<machine>-gnu (its own `bin/python`, the host's
// standard library), built beside it and renamed into place.
std::expected<void, std::string> copy_host_interpreter(const HostInterpreter& host, const fs::path& install_dir) {
  struct utsname machine {};
  ::uname(&machine);
  // Host version 3.12.4 on x86_64 gives "cpython-3.12.4-linux-x86_64-gnu". The search for "3.12"
  // finds it through its patch prefix, so the two formats have to change together.
  const std::string name = fmt::format("cpython-{}-linux-{}-gnu", host.version, machine.machine);
  const fs::path target = install_dir / name;
  // A folder already in place is left untouched; whether it holds a usable interpreter is for the
  // caller's second search to say.
  if (infra::path_exists(target)) return {};
  if (auto made = infra::ensure_dir(install_dir); !made) return std::unexpected(made.error());
  // Staging lies in the install folder itself so that the rename stays within one directory. Its
  // name lacks the "cpython-" prefix, so a search without the lock does not pick up a half-built
  // copy.
  const fs::path staging = install_dir / fmt::format(".install-{}", infra::uuid_v4());
  // With --copies, bin/python is a real file. A link to the host's executable would resolve
  // outside the install folder, and the search would refuse it.
  auto ran = infra::run_process({.program = host.executable.string(),
                                 .arguments = {"-m", "venv", "--copies", "--without-pip", infra::path_text(staging)},
                                 .environment = infra::python_child_environment()});
  std::error_code ec;
  if (!ran || ran->status.exit_code != 0) {
    fs::remove_all(staging, ec);
    return std::unexpected(fmt::format("Failed to copy Python {} from {}: {}", host.version,
                                       infra::path_text(host.executable),
                                       ran ? infra::truncate_chars_keeping_end(infra::utf8_decode_lossy(ran->stderr_text), 2000)
                                           : ran.error()));
  }
  fs::rename(staging, target, ec);
  // The mutex does not reach other processes, so one of them may have put the same build in place
  // first. The staging copy is then removed, and an existing target counts as success.
  if (ec) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    if (!infra::path_exists(target)) return std::unexpected(ec.message());
  }
  return {};
}

}  // namespace

// Returns the path through the build folder, not the resolved one. Among patch builds the
// comparison is by bytes, so "cpython-3.12.9-..." comes before "cpython-3.12.10-..." in
// preference.
std::expected<std::optional<fs::path>, std::string> find_managed_python_in_install_dir(const fs::path& install_dir,
                                                                                      std::string_view version) {
  struct stat st {};
  if (::stat(install_dir.c_str(), &st) != 0) return std::optional<fs::path>();
  std::error_code ec;
  const fs::path root = infra::canonical_path(install_dir, ec);
  if (ec) return std::unexpected(ec.message());

  // The character after the version closes it, so "3.1" matches neither prefix of
  // "cpython-3.12.4-...". An exact match beats any number of patch matches.
  const std::string exact = fmt::format("cpython-{}-", version);
  const std::string patch = fmt::format("cpython-{}.", version);
  std::optional<fs::path> exact_match;
  std::vector<fs::path> patch_matches;
  fs::directory_iterator it(install_dir, ec);
  if (ec) return std::unexpected(ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    // Looks at the entry itself without following it, so a build folder may also be a link; where
    // it leads is judged below on the resolved interpreter.
    const fs::file_type type = it->symlink_status(ec).type();
    if (ec) return std::unexpected(ec.message());
    if (type != fs::file_type::directory && type != fs::file_type::symlink) continue;
    const std::string name = it->path().filename().native();
    if (!infra::is_valid_utf8(name)) continue;
    const bool is_exact = name.starts_with(exact);
    if (!is_exact && !name.starts_with(patch)) continue;
    const fs::path candidate = it->path() / "bin" / "python";
    // A separate error code lets a broken entry be skipped, whereas an error in ec gives up the
    // whole search.
    std::error_code entry_ec;
    if (!fs::exists(fs::status(candidate, entry_ec)) || entry_ec) continue;
    const fs::path resolved = infra::canonical_path(candidate, entry_ec);
    // A build that leads out of the install folder is never used.
    if (entry_ec || !infra::path_starts_with(resolved, root)) continue;
    if (is_exact) {
      exact_match = candidate;
    } else {
      patch_matches.push_back(candidate);
    }
  }
  // A failed increment moves the iterator to the end and leaves the loop, so that error has to be
  // caught here.
  if (ec) return std::unexpected(ec.message());
  if (exact_match) return exact_match;
  if (patch_matches.empty()) return std::optional<fs::path>();
  // Byte order of whole components, not version order.
  return *std::ranges::max_element(patch_matches);
}

// Takes no install lock and installs nothing, so the answer can be outdated once another caller's
// install finishes.
std::expected<bool, std::string> managed_python_available(std::string_view version) {
  auto install_dir = infra::runtime_python_dir();
  if (!install_dir) return std::unexpected(install_dir.error());
  auto found = find_managed_python_in_install_dir(*install_dir, version);
  if (!found) return std::unexpected(found.error());
  return found->has_value();
}

std::expected<ManagedPythonStatus, std::string> ensure_python_with_paths(const fs::path& uv_path,
                                                                        const fs::path& cache_root,
                                                                        const fs::path& install_dir,
                                                                        std::string_view version) {
  auto status_for = [&](std::string_view status, const fs::path& python) {
    return ManagedPythonStatus{.status = std::string(status),
                               .python_version = std::string(version),
                               .python_path = infra::path_text(python),
                               .uv_path = infra::path_text(uv_path),
                               .install_dir = infra::path_text(install_dir)};
  };
  // Held from the first search on: a second caller for the same build waits, then finds the
  // finished one and reports "ready" without installing again.
  std::lock_guard lock(install_mutex(install_dir, version));
  auto found = find_managed_python_in_install_dir(install_dir, version);
  if (!found) return std::unexpected(found.error());
  if (*found) return status_for("ready", **found);

  // A copy of an interpreter this machine has; uv's own install (a download)
  // only where the machine has none of the version.
  if (auto host = find_host_interpreter(version)) {
    // A failed copy ends the call; uv is not tried as a second way.
    if (auto copied = copy_host_interpreter(*host, install_dir); !copied)
      return std::unexpected(fmt::format("RUNTIME_PYTHON_INSTALL_FAILED: {}", copied.error()));
  } else {
    auto command = uv_command(uv_path, {"python", "install", std::string(version)}, {}, cache_root, install_dir);
    if (!command) return std::unexpected(command.error());
    auto ran = run_uv_command(*command);
    if (!ran) return std::unexpected(fmt::format("Failed to install managed python: {}", ran.error()));
    if (ran->status.exit_code != 0)
      return std::unexpected(fmt::format("RUNTIME_PYTHON_INSTALL_FAILED: {}", uv_failure_text(*ran)));
  }

  // The path comes from a new search, not from the installer's word, so a fresh build passes the
  // same tests as an old one.
  found = find_managed_python_in_install_dir(install_dir, version);
  if (!found) return std::unexpected(found.error());
  if (*found) return status_for("installed", **found);
  return std::unexpected(fmt::format("RUNTIME_PYTHON_INSTALL_FAILED: managed Python {} not found under {} after install",
                                     version, infra::path_text(install_dir)));
}

// The activity object lives until the return and so spans both the bootstrap and the install. The
// bootstrap runs even when a build is already present, since the returned status names its uv.
std::expected<ManagedPythonStatus, std::string> ensure_python(std::string_view version) {
  RuntimeActivity activity;
  auto bootstrap = ensure_bootstrap();
  if (!bootstrap) return std::unexpected(bootstrap.error());
  auto cache_root = infra::runtime_cache_dir();
  if (!cache_root) return std::unexpected(cache_root.error());
  auto install_dir = infra::runtime_python_dir();
  if (!install_dir) return std::unexpected(install_dir.error());
  return ensure_python_with_paths(bootstrap->uv_path, *cache_root, *install_dir, version);
}

}  // namespace ostrel::runtime
