/*
 * Loads and saves the runtime state file, passing the state through `normalized()` in both
 * directions so that package lists have one form in memory and on disk. A save writes and syncs a
 * temporary first and renames it over the target last, so an earlier failure leaves the old state
 * in place. Nothing here locks across a load and a later save: callers that change the state
 * concurrently must order themselves.
 */
#include "runtime/system_python_runtime/system_python_runtime_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/beside_target_temps.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

std::string state_errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::expected<void, std::string> write_all(const fs::path& path, std::string_view bytes) {
  infra::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(state_errno_text(errno));
  // `write` may take fewer bytes than offered: of 100 bytes with 60 written, the next round offers
  // the remaining 40. An interrupted call is simply repeated.
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(state_errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Synced before the caller's rename, so the new name does not come to stand for content that has
  // not reached the disk.
  if (::fsync(fd.get()) != 0) return std::unexpected(state_errno_text(errno));
  return {};
}

}  // namespace

SystemPythonRuntimeState SystemPythonRuntimeState::normalized() && {
  extension_packages = canonicalize_package_names(extension_packages);
  // Identities compare their lists element by element, so two with the same packages in another
  // order would count as different runtimes without this.
  for (auto* identity : {&active, &previous})
    if (*identity) (*identity)->extension_packages = canonicalize_package_names((*identity)->extension_packages);
  return std::move(*this);
}

std::expected<SystemPythonRuntimeState, std::string> load_system_python_runtime_state_at(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SystemPythonRuntimeState{};
  auto bytes = infra::read_own_record_bytes(path);
  if (!bytes) return std::unexpected(state_errno_text(bytes.error()));
  auto state = infra::read_json_text<SystemPythonRuntimeState>(*bytes);
  if (!state) return std::unexpected(state.error());
  return std::move(*state).normalized();
}

std::expected<void, std::string> save_system_python_runtime_state_at(const fs::path& path,
                                                                     const SystemPythonRuntimeState& state) {
  // `normalized()` consumes its object, hence the explicit copy: the caller's state stays as it
  // was.
  SystemPythonRuntimeState copy = SystemPythonRuntimeState(state).normalized();
  if (path.has_parent_path()) {
    if (auto made = infra::ensure_dir(path.parent_path()); !made) return std::unexpected(made.error());
  }
  const std::string text = infra::json_dump(infra::write_json(copy), 2);
  // A path ending in a slash has no filename: `runtime/` becomes `runtime/state.json`.
  const fs::path target = path.has_filename() ? path : path / "state.json";
  const infra::BesideTargetTemp temp_file(target);
  const fs::path& temp = temp_file.path();
  if (auto written = write_all(temp, text); !written) return written;
  if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(state_errno_text(errno));
  return {};
}

}  // namespace ostrel::runtime
