#include "runtime/runtime_manager/managed_python.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// One lock per install folder and version.
std::mutex& install_mutex(const fs::path& install_dir, std::string_view version) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[install_dir.string() + '\n' + std::string(version)];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> find_managed_python_in_install_dir(const fs::path& install_dir,
                                                                                      std::string_view version) {
  struct stat st {};
  if (::stat(install_dir.c_str(), &st) != 0) return std::optional<fs::path>();
  std::error_code ec;
  const fs::path root = fs::canonical(install_dir, ec);
  if (ec) return std::unexpected(ec.message());

  const std::string exact = fmt::format("cpython-{}-", version);
  const std::string patch = fmt::format("cpython-{}.", version);
  std::optional<fs::path> exact_match;
  std::vector<fs::path> patch_matches;
  fs::directory_iterator it(install_dir, ec);
  if (ec) return std::unexpected(ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::file_type type = it->symlink_status(ec).type();
    if (ec) return std::unexpected(ec.message());
    if (type != fs::file_type::directory && type != fs::file_type::symlink) continue;
    const std::string name = it->path().filename().native();
    if (!infra::is_valid_utf8(name)) continue;
    const bool is_exact = name.starts_with(exact);
    if (!is_exact && !name.starts_with(patch)) continue;
    const fs::path candidate = it->path() / "bin" / "python";
    std::error_code entry_ec;
    if (!fs::exists(fs::status(candidate, entry_ec)) || entry_ec) continue;
    const fs::path resolved = fs::canonical(candidate, entry_ec);
    // A build that leads out of the install folder is never used.
    if (entry_ec || !infra::path_starts_with(resolved, root)) continue;
    if (is_exact) {
      exact_match = candidate;
    } else {
      patch_matches.push_back(candidate);
    }
  }
  if (ec) return std::unexpected(ec.message());
  if (exact_match) return exact_match;
  if (patch_matches.empty()) return std::optional<fs::path>();
  // Byte order of whole components, not version order.
  return *std::ranges::max_element(patch_matches);
}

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
  std::lock_guard lock(install_mutex(install_dir, version));
  auto found = find_managed_python_in_install_dir(install_dir, version);
  if (!found) return std::unexpected(found.error());
  if (*found) return status_for("ready", **found);

  infra::ProcessSpec command{.program = uv_path.string(),
                             .arguments = {"python", "install", std::string(version)},
                             .environment = infra::child_process_environment()};
  if (auto applied = apply_uv_env_to_command_with_install_dir(command, cache_root, install_dir); !applied)
    return std::unexpected(applied.error());
  auto ran = infra::run_process(command);
  if (!ran) return std::unexpected(fmt::format("Failed to install managed python: {}", ran.error()));
  if (ran->status.exit_code != 0)
    return std::unexpected(fmt::format("RUNTIME_PYTHON_INSTALL_FAILED: {}",
                                       infra::truncate_chars(infra::utf8_decode_lossy(ran->stderr_text), 2000)));

  found = find_managed_python_in_install_dir(install_dir, version);
  if (!found) return std::unexpected(found.error());
  if (*found) return status_for("installed", **found);
  return std::unexpected(fmt::format("RUNTIME_PYTHON_INSTALL_FAILED: managed Python {} not found under {} after install",
                                     version, infra::path_text(install_dir)));
}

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
