/*
 * Builds the runtime's folders and readies a command to run uv inside them. Paths come from the
 * user-data helpers or from the caller's cache root, and a folder is created before its path is
 * put to use. Both apply functions gather a complete UvCommandEnv first and copy it into the
 * command last, so a folder that cannot be made stops them before the command changes. They differ
 * only in where Python installs go: the runtime's own folder or one the caller names.
 */
#include "runtime/runtime_manager/runtime_layout.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "infra/files/user_data_paths.hpp"
#include "runtime/python_package_index_env/python_package_index_env.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

std::string layout_errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The folder is created on the way, but the file itself may not exist: a path returned here says
// nothing about uv being installed.
RuntimePathResult uv_file(std::string_view name) {
  auto dir = runtime_uv_dir();
  if (!dir) return dir;
  return *dir / name;
}

void set_uv_variables(infra::ProcessSpec& command, const UvCommandEnv& env) {
  command.environment["UV_CACHE_DIR"] = env.uv_cache_dir.string();
  command.environment["UV_PYTHON_CACHE_DIR"] = env.python_cache_dir.string();
  command.environment["UV_PYTHON_INSTALL_DIR"] = env.python_install_dir.string();
  command.environment["UV_PYTHON_INSTALL_BIN"] = "false";
  // The system's certificate store, as pip and the machine's other clients
  // trust it (an index behind a company's own authority), not uv's built-in roots.
  command.environment["UV_SYSTEM_CERTS"] = "true";
  apply_package_index_env(command);
}

// Leaves `python_install_dir` empty; each caller must fill it before `set_uv_variables` turns it
// into text. A cache root of /c gives /c/uv and /c/python.
std::expected<UvCommandEnv, std::string> cache_dirs(const fs::path& cache_root) {
  UvCommandEnv env{.uv_cache_dir = cache_root / "uv", .python_cache_dir = cache_root / "python"};
  for (const fs::path* dir : {&env.uv_cache_dir, &env.python_cache_dir})
    if (auto made = infra::ensure_dir(*dir); !made) return std::unexpected(made.error());
  return env;
}

}  // namespace

std::expected<void, std::string> ensure_runtime_roots() {
  using PathFn = infra::PathResult (*)();
  constexpr PathFn folders[] = {
      infra::runtime_root_dir,          infra::runtime_bin_dir,
      infra::runtime_cache_dir,         infra::runtime_uv_cache_dir,
      infra::runtime_python_cache_dir,  infra::runtime_python_dir,
      infra::runtime_workspaces_dir,    infra::runtime_shared_envs_dir,
      infra::runtime_shared_workspace_envs_dir, infra::runtime_shared_envs_quarantine_dir,
      infra::runtime_shared_envs_locks_dir,     infra::runtime_system_python_root_dir,
  };
  // Calling a path function is what creates its folder, so the returned paths are dropped and only
  // errors matter. Folders made before an error stay.
  for (PathFn folder : folders)
    if (auto made = folder(); !made) return std::unexpected(made.error());
  return {};
}

RuntimePathResult runtime_uv_dir() {
  auto bin = infra::runtime_bin_dir();
  if (!bin) return bin;
  return infra::ensure_dir(*bin / runtime_target_triple);
}

RuntimePathResult runtime_uv_path() { return uv_file("uv"); }
RuntimePathResult runtime_uvx_path() { return uv_file("uvx"); }
RuntimePathResult runtime_uv_manifest_path() { return uv_file("manifest.json"); }

std::expected<UvCommandEnv, std::string> prepare_uv_command_env(const fs::path& cache_root) {
  auto env = cache_dirs(cache_root);
  if (!env) return env;
  auto install = infra::runtime_python_dir();
  if (!install) return std::unexpected(install.error());
  if (auto made = infra::ensure_dir(*install); !made) return std::unexpected(made.error());
  env->python_install_dir = *install;
  return env;
}

std::expected<void, std::string> apply_uv_env_to_command(infra::ProcessSpec& command, const fs::path& cache_root) {
  auto env = prepare_uv_command_env(cache_root);
  if (!env) return std::unexpected(env.error());
  set_uv_variables(command, *env);
  return {};
}

std::expected<void, std::string> apply_uv_env_to_command_with_install_dir(infra::ProcessSpec& command,
                                                                          const fs::path& cache_root,
                                                                          const fs::path& install_dir) {
  // The runtime's own Python folder is neither asked for nor created on this path, unlike in
  // `prepare_uv_command_env`.
  auto env = cache_dirs(cache_root);
  if (!env) return std::unexpected(env.error());
  if (auto made = infra::ensure_dir(install_dir); !made) return std::unexpected(made.error());
  env->python_install_dir = install_dir;
  set_uv_variables(command, *env);
  return {};
}

std::expected<void, std::string> ensure_executable(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(layout_errno_text(errno));
  // The mode is replaced, not added to: 0600 and 0777 both end as 0755. `stat` and `chmod` follow
  // symbolic links, so a link's target is what changes.
  if (::chmod(path.c_str(), 0755) != 0) return std::unexpected(layout_errno_text(errno));
  return {};
}

}  // namespace ostrel::runtime
