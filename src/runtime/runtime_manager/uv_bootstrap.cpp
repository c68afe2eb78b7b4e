/*
 * Turns the uv binary shipped with the application into a checked, executable copy in the runtime
 * folder, with a `uvx` wrapper beside it. The packaged binary is hashed and compared with its own
 * manifest before anything is copied, and that manifest's digest then decides whether the existing
 * runtime copy can stay. Digests of unchanged files are kept for the life of the process, so
 * repeated calls cost a few stat calls instead of full reads. Failures travel back as texts, those
 * found here with a RUNTIME_BOOTSTRAP_ prefix, and the first one ends the call.
 */
#include "runtime/runtime_manager/uv_bootstrap.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view dev_source_dir_variable = "OSTREL_DEV_SOURCE_DIR";

std::string bootstrap_errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Any kind of entry counts, a dangling link included.
bool bootstrap_entry_exists(const fs::path& path) {
  // A status error other than absence, such as a folder that may not be searched, also counts as
  // no entry.
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Function-local, so it is built on first use whichever thread comes first; it orders threads of
// this process only.
std::mutex& bootstrap_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Copies `from` beside `to` under a temporary name and renames it over `to`.
std::expected<void, std::string> copy_replacing(const fs::path& from, const fs::path& to, fs::perms new_mode) {
  // The whole source is in memory before the target is touched, so a failed read leaves `to` as it
  // was.
  auto bytes = infra::read_file_bytes(from);
  if (!bytes) return std::unexpected(bootstrap_errno_text(bytes.error()));
  return infra::write_file_atomic(to, *bytes, new_mode);
}

// The digest of a file this process hashed before and that has not changed
// since (same device, inode, size and modification time), else a new one. A
// real uv is 40 MB, and every runtime operation checks two of them.
std::expected<std::string, std::string> remembered_sha256_hex(const fs::path& path) {
  // Device and inode change when another file is renamed over the path; size and modification time
  // catch a rewrite in place.
  struct Key {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t mtime_ns;
    bool operator==(const Key&) const = default;
  };
  struct Remembered {
    Key key;
    std::string digest;
  };
  static std::mutex mutex;
  static std::map<std::string, Remembered> digests;
  // Empty when the stat fails; then nothing is looked up or stored, and the hashing below reports
  // the error. The time is one count of nanoseconds: 2 s and 5 ns give 2000000005.
  const auto key_of = [&]() -> std::optional<Key> {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Key{st.st_dev, st.st_ino, st.st_size,
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  };
  const auto before = key_of();
  if (before) {
    // Held for the lookup only, not while hashing, so one slow read does not block callers asking
    // for other files. Two threads may hash the same file at once; both then store their result
    // under the same path.
    std::lock_guard lock(mutex);
    if (auto found = digests.find(path.native()); found != digests.end() && found->second.key == *before)
      return found->second.digest;
  }
  auto digest = compute_sha256_hex(path);
  if (!digest) return digest;
  // Remembered only when the file stood still while it was read.
  if (const auto after = key_of(); before && after && *before == *after) {
    std::lock_guard lock(mutex);
    digests[path.native()] = {*after, *digest};
  }
  return digest;
}

// The recorded manifest and the real bytes must both match. Any failure here means "not current",
// which leads to a new copy instead of an error. Digests are compared as text, so letter case
// counts.
bool runtime_copy_is_current(const fs::path& uv, const fs::path& manifest, const std::string& expected_sha) {
  if (!infra::path_exists(uv) || !infra::path_exists(manifest)) return false;
  auto recorded = read_json_file<BundledUvManifest>(manifest);
  if (!recorded || recorded->sha256 != expected_sha) return false;
  auto digest = remembered_sha256_hex(uv);
  return digest && *digest == expected_sha;
}

}  // namespace

// A resource folder that cannot be found is skipped. With the variable set to /src/app the second
// candidate is /src/app/../runtime-bootstrap/<target>. The first existing folder wins even if it
// lacks uv or the manifest; the callers then fail without trying the next.
std::expected<fs::path, std::string> resolve_bundled_bootstrap_dir() {
  std::vector<fs::path> candidates;
  if (auto resources = infra::resource_dir())
    candidates.push_back(*resources / "runtime-bootstrap" / runtime_target_triple);
  if (auto source = infra::environment_value(dev_source_dir_variable); source && !source->empty())
    candidates.push_back(fs::path(*source) / ".." / "runtime-bootstrap" / runtime_target_triple);
  for (const auto& candidate : candidates)
    if (bootstrap_entry_exists(candidate)) return candidate;
  return std::unexpected(
      fmt::format("RUNTIME_BOOTSTRAP_MISSING: no bundled runtime-bootstrap directory found for {}", runtime_target_triple));
}

std::expected<fs::path, std::string> resolve_bundled_uv_path() {
  auto dir = resolve_bundled_bootstrap_dir();
  if (!dir) return dir;
  fs::path uv = *dir / "uv";
  if (!bootstrap_entry_exists(uv))
    return std::unexpected(fmt::format("RUNTIME_BOOTSTRAP_MISSING: bundled uv binary not found at {}", infra::path_text(uv)));
  return uv;
}

std::expected<fs::path, std::string> resolve_bundled_uv_manifest_path() {
  auto dir = resolve_bundled_bootstrap_dir();
  if (!dir) return dir;
  fs::path manifest = *dir / "manifest.json";
  if (!bootstrap_entry_exists(manifest))
    return std::unexpected(
        fmt::format("RUNTIME_BOOTSTRAP_MISSING: bundled uv manifest not found at {}", infra::path_text(manifest)));
  return manifest;
}

std::expected<BundledUvManifest, std::string> read_bundled_uv_manifest() {
  auto path = resolve_bundled_uv_manifest_path();
  if (!path) return std::unexpected(path.error());
  auto manifest = read_json_file<BundledUvManifest>(*path);
  if (!manifest) return manifest;
  if (manifest->target_triple != runtime_target_triple)
    return std::unexpected(fmt::format("RUNTIME_BOOTSTRAP_TARGET_MISMATCH: manifest target '{}' != current '{}'",
                                       manifest->target_triple, runtime_target_triple));
  return manifest;
}

std::expected<std::string, std::string> compute_sha256_hex(const fs::path& path) {
  infra::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(bootstrap_errno_text(errno));
  infra::Sha256Stream digest;
  std::array<char, 8192> block;
  for (;;) {
    // A read may return less than a block, so only `got` bytes are hashed: a 20000-byte file can
    // arrive as 8192, 8192 and 3616, then 0 ends the loop. A read interrupted by a signal is
    // repeated.
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(bootstrap_errno_text(errno));
    }
    if (got == 0) break;
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  return digest.finish_hex();
}

// The folder is taken from $0, so the wrapper works from any current directory; the emptied CDPATH
// keeps cd from searching elsewhere or printing a path into SCRIPT_DIR. "$@" keeps arguments with
// spaces whole, and exec lets uv's exit status reach the caller. `uvx ruff --version` runs `uv
// tool run ruff --version`.
std::string uvx_wrapper_text() {
  return "#!/bin/sh\n"
         "set -eu\n"
         "SCRIPT_DIR=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd)\n"
         "exec \"$SCRIPT_DIR/uv\" tool run \"$@\"\n";
}

std::expected<bool, std::string> ensure_uvx_wrapper(const fs::path& path) {
  const std::string text = uvx_wrapper_text();
  auto existing = infra::read_file_bytes(path);
  bool written = false;
  // A missing or unreadable wrapper is handled like one with other text: it is written anew.
  if (!existing || *existing != text) {
    if (auto parent = infra::ensure_dir(path.parent_path()); !parent) return std::unexpected(parent.error());
    if (auto saved = infra::write_file_atomic(path, text, fs::perms(0755)); !saved)
      return std::unexpected(saved.error());
    written = true;
  }
  // Also done for an unchanged text, since the comparison says nothing about the file's mode.
  if (auto executable = ensure_executable(path); !executable) return std::unexpected(executable.error());
  return written;
}

std::expected<void, std::string> clear_macos_quarantine_xattr(const fs::path&) { return {}; }

std::expected<BootstrapStatus, std::string> ensure_bootstrap() {
  // Declared before the lock, so the activity covers the wait for the mutex and ends only after
  // the mutex is released.
  RuntimeActivity activity;
  std::lock_guard lock(bootstrap_mutex());
  if (auto roots = ensure_runtime_roots(); !roots) return std::unexpected(roots.error());
  auto source_uv = resolve_bundled_uv_path();
  if (!source_uv) return std::unexpected(source_uv.error());
  auto source_manifest = resolve_bundled_uv_manifest_path();
  if (!source_manifest) return std::unexpected(source_manifest.error());
  auto manifest = read_bundled_uv_manifest();
  if (!manifest) return std::unexpected(manifest.error());

  // Checked before the runtime folder's uv is touched, so a packaged binary that disagrees with
  // its manifest never replaces a working copy.
  auto source_digest = remembered_sha256_hex(*source_uv);
  if (!source_digest) return std::unexpected(source_digest.error());
  if (*source_digest != manifest->sha256)
    return std::unexpected(
        fmt::format("RUNTIME_BOOTSTRAP_SHA_MISMATCH: expected {} got {}", manifest->sha256, *source_digest));

  auto uv = runtime_uv_path();
  if (!uv) return std::unexpected(uv.error());
  auto uvx = runtime_uvx_path();
  if (!uvx) return std::unexpected(uvx.error());
  auto runtime_manifest = runtime_uv_manifest_path();
  if (!runtime_manifest) return std::unexpected(runtime_manifest.error());

  std::string status = "ready";
  if (!runtime_copy_is_current(*uv, *runtime_manifest, manifest->sha256)) {
    // The binary goes first and the manifest second. If the call stops between them, the old or
    // absent manifest does not vouch for the new binary, and the next call copies again.
    if (auto parent = infra::ensure_dir(uv->parent_path()); !parent) return std::unexpected(parent.error());
    if (auto copied = copy_replacing(*source_uv, *uv, fs::perms(0755)); !copied) return std::unexpected(copied.error());
    if (auto executable = ensure_executable(*uv); !executable) return std::unexpected(executable.error());
    if (auto copied = copy_replacing(*source_manifest, *runtime_manifest, infra::kPrivateFileMode); !copied)
      return std::unexpected(copied.error());
    // Hashed afresh from disk, not taken from the remembered digests. On a mismatch the new
    // manifest is already in place, but the next call still hashes the binary and finds it not
    // current.
    auto copy_digest = compute_sha256_hex(*uv);
    if (!copy_digest) return std::unexpected(copy_digest.error());
    if (*copy_digest != manifest->sha256)
      return std::unexpected(fmt::format("RUNTIME_BOOTSTRAP_COPY_FAILED: copied uv sha mismatch {} != {}",
                                         *copy_digest, manifest->sha256));
    status = "installed";
  }
  // Reached for a reused copy too: a lost execute bit does not alter the digest, so the check
  // above cannot notice it.
  if (auto executable = ensure_executable(*uv); !executable) return std::unexpected(executable.error());
  if (auto cleared = clear_macos_quarantine_xattr(*uv); !cleared) return std::unexpected(cleared.error());
  auto wrapper = ensure_uvx_wrapper(*uvx);
  if (!wrapper) return std::unexpected(wrapper.error());
  // Rewriting the wrapper alone is enough to report "installed", even when uv itself was current.
  if (*wrapper) status = "installed";
  if (auto cleared = clear_macos_quarantine_xattr(*uvx); !cleared) return std::unexpected(cleared.error());

  return BootstrapStatus{.status = std::move(status),
                         .target_triple = std::string(runtime_target_triple),
                         .uv_path = infra::path_text(*uv),
                         .uvx_path = infra::path_text(*uvx),
                         .uv_version = manifest->uv_version,
                         .manifest_path = infra::path_text(*runtime_manifest),
                         .source_uv_path = infra::path_text(*source_uv),
                         .source_manifest_path = infra::path_text(*source_manifest)};
}

}  // namespace ostrel::runtime
