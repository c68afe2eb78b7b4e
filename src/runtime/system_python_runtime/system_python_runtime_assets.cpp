/*
 * Gathers the inputs of a shared runtime build in one pass, each step returning early with its own
 * error, so a caller gets either a complete set or nothing.
 */
#include "runtime/system_python_runtime/system_python_runtime_assets.hpp"

#include <sys/stat.h>

#include <fmt/core.h>

#include "runtime/runtime_manager/managed_python_version.hpp"

namespace ostrel::runtime {

std::expected<SystemPythonRuntimeAssets, std::string> load_system_python_runtime_assets(std::string_view triple) {
  const std::filesystem::path root = runtime_bootstrap_python_dir();
  auto baseline = read_python_asset_file<SystemPythonBaselineSpec>(root / "baseline.json");
  if (!baseline) return std::unexpected(baseline.error());
  // Replaces the value just read, so whatever is later derived from this baseline names the
  // interpreter in use.
  baseline->python_version = managed_python_version();

  // For the triple `aarch64-apple-darwin` this is `locks/aarch64-apple-darwin.requirements.txt`.
  // Only its presence is tested here; the path is handed on unread.
  std::filesystem::path lock = root / "locks" / fmt::format("{}.requirements.txt", triple);
  struct stat st {};
  if (::stat(lock.c_str(), &st) != 0)
    return std::unexpected(fmt::format("unsupported system python lockfile target: {}", triple));
  auto aliases = load_import_alias_registry();
  if (!aliases) return std::unexpected(aliases.error());
  auto extras = load_extras_compat_registry();
  if (!extras) return std::unexpected(extras.error());
  return SystemPythonRuntimeAssets{.baseline = std::move(*baseline),
                                   .lock_path = std::move(lock),
                                   .import_alias_registry = std::move(*aliases),
                                   .extras_compat_registry = std::move(*extras)};
}

}  // namespace ostrel::runtime
