#include "runtime/runtime_manager/system_python_runtime.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/process/process.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/runtime_manager/env_commands.hpp"
#include "runtime/runtime_manager/installed_packages.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "runtime/runtime_manager/uv_failure_text.hpp"
#include "runtime/runtime_manager/uv_path_staging.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

std::mutex& SYSTEM_PYTHON_RUNTIME_MUTATION_LOCK() {
  static std::mutex lock;
  return lock;
}

std::string shared_errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool metadata_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Renames, answering the system's text.
std::expected<void, std::string> rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(shared_errno_text(errno));
  return {};
}

void remove_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Runs one uv command to completion in the request's folder with the uv
// command environment; an error text when it cannot be prepared or started
// (the caller's sentence for the latter).
struct UvOutcome {
  std::optional<infra::ProcessResult> result;
  std::string error;
};

UvOutcome run_uv(const UvRunContext& uv, std::vector<std::string> arguments, std::string_view start_failure) {
  auto command = uv_command(uv.uv_path, std::move(arguments), uv.working_dir, uv.cache_root);
  if (!command) return {std::nullopt, command.error()};
  auto ran = run_uv_command(*command);
  if (!ran) return {std::nullopt, fmt::format(fmt::runtime(start_failure), ran.error())};
  return {std::move(*ran), {}};
}

// The uv step's error, or none when it succeeded.
std::optional<std::string> uv_step(const UvRunContext& uv, std::vector<std::string> arguments,
                                   std::string_view start_failure, std::string_view code, std::string_view purpose) {
  auto outcome = run_uv(uv, std::move(arguments), start_failure);
  if (!outcome.result) return outcome.error;
  if (outcome.result->status.exit_code != 0) {
    if (auto refusal = source_build_refusal(infra::utf8_decode_lossy(outcome.result->stderr_text))) return refusal;
    return fmt::format("{}: {} ({})", code, purpose, uv_failure_text(*outcome.result));
  }
  return std::nullopt;
}

// The extension packages the new environment does not see yet: one that its
// interpreter's own site folders already hold is left to them.
std::vector<std::string> packages_to_install(const fs::path& env_dir, const std::vector<std::string>& extensions) {
  const auto present = system_site_distribution_names(env_dir);
  std::vector<std::string> missing;
  for (const auto& name : extensions)
    if (!present.contains(name)) missing.push_back(name);
  return missing;
}

std::expected<void, std::string> rebuild_candidate_inner(const SystemPythonRuntimeRequest& request,
                                                         const SystemPythonRuntimePaths& paths,
                                                         const SystemPythonRuntimeIdentity& target,
                                                         const SystemPythonRuntimeAssets& assets,
                                                         const UvRunContext& uv, const fs::path& base_python,
                                                         UvStagingDir& staging) {
  // The environment sees the interpreter's own packages (Debian's among them),
  // which then count as present and are not installed again. It is built as
  // "candidate" and renamed twice in its life (to active, then previous): a
  // relocatable one gives its packages' commands launchers that find the
  // interpreter beside themselves, so they run from wherever it lies.
  if (auto failed = uv_step(uv,
                            {"venv", "--relocatable", "--system-site-packages", "--python",
                             infra::path_text(base_python), infra::path_text(paths.candidate_dir)},
                            "Failed to create system python runtime candidate: {}",
                            "RUNTIME_SYSTEM_PYTHON_CREATE_FAILED", request.purpose))
    return std::unexpected(*failed);
  const fs::path candidate_python = paths.candidate_dir / "bin" / "python";
  auto lock = staging.stage(assets.lock_path);
  if (!lock) return std::unexpected(lock.error());
  fs::path sync_lock = *lock;
  const auto to_install = packages_to_install(paths.candidate_dir, target.extension_packages);
  if (!to_install.empty()) {
    std::string input;
    for (const auto& line : candidate_requirements_input_text(assets, to_install)) input += line + "\n";
    auto input_path = staging.alloc(".in");
    if (!input_path) return std::unexpected(input_path.error());
    auto output_path = staging.alloc(".txt");
    if (!output_path) return std::unexpected(output_path.error());
    if (auto written = infra::write_file_atomic_unsynced(*input_path, input); !written)
      return std::unexpected(written.error());
    std::vector<std::string> compile{"pip", "compile"};
    if (auto baseline = infra::read_file_to_string(assets.lock_path); !baseline)
      return std::unexpected(baseline.error());
    else if (lock_has_requirements(*baseline))
      compile.insert(compile.end(), {"-c", infra::path_text(*lock)});
    compile.insert(compile.end(), {"--python", infra::path_text(candidate_python), "-o", infra::path_text(*output_path),
                                   infra::path_text(*input_path)});
    if (auto failed = uv_step(uv, std::move(compile),
                              "Failed to compile system python runtime candidate lock: {}",
                              "RUNTIME_SYSTEM_PYTHON_COMPILE_FAILED", request.purpose))
      return std::unexpected(*failed);
    sync_lock = *output_path;
  }
  if (auto failed = uv_step(uv, {"pip", "sync", "--python", infra::path_text(candidate_python), infra::path_text(sync_lock)},
                            "Failed to sync system python runtime candidate: {}", "RUNTIME_SYSTEM_PYTHON_SYNC_FAILED",
                            request.purpose))
    return std::unexpected(*failed);
  // A script's search path puts this environment first: a package command
  // named like a system one ("cat") would be found in its place.
  unlink_shadowing_commands(paths.candidate_dir);
  auto valid = load_ready_runtime_from_dir(paths.candidate_dir, target, "applied", false, assets, uv);
  if (!valid) return std::unexpected(valid.error());
  return {};
}

std::expected<void, std::string> rebuild_candidate_from_identity(const SystemPythonRuntimeRequest& request,
                                                                 const SystemPythonRuntimePaths& paths,
                                                                 const SystemPythonRuntimeIdentity& target,
                                                                 const SystemPythonRuntimeAssets& assets,
                                                                 const UvRunContext& uv, const fs::path& base_python) {
  if (auto clean = recreate_clean_candidate_dir(paths.candidate_dir); !clean) return clean;
  std::expected<void, std::string> built;
  {
    UvStagingDir staging;  // removed when the build step ends
    built = rebuild_candidate_inner(request, paths, target, assets, uv, base_python, staging);
  }
  if (!built) remove_quietly(paths.candidate_dir);
  return built;
}

}  // namespace

std::expected<SystemPythonRuntimePaths, std::string> system_python_runtime_paths() {
  auto root = infra::runtime_system_python_root_dir();
  if (!root) return std::unexpected(root.error());
  return SystemPythonRuntimePaths{.root = *root,
                                  .active_dir = *root / "active",
                                  .previous_dir = *root / "previous",
                                  .candidate_dir = *root / "candidate",
                                  .state_file = *root / "state.json",
                                  .extensions_freeze_file = *root / "extensions.freeze.txt"};
}

SystemPythonRuntimeIdentity build_target_identity(const std::vector<std::string>& recorded_extensions,
                                                  const std::vector<std::string>& requested,
                                                  const SystemPythonRuntimeAssets& assets) {
  const std::set<std::string> baseline(assets.baseline.packages.begin(), assets.baseline.packages.end());
  std::set<std::string> extensions;
  for (const auto* list : {&recorded_extensions, &requested})
    for (const auto& entry : *list)
      if (auto name = canonical_package_name(entry); name && !baseline.contains(*name)) extensions.insert(*name);
  return SystemPythonRuntimeIdentity{.triple = std::string(runtime_target_triple),
                                     .python_version = assets.baseline.python_version,
                                     .baseline_revision = assets.baseline.revision,
                                     .extension_packages = {extensions.begin(), extensions.end()},
                                     .import_alias_revision = assets.import_alias_registry.revision,
                                     .extras_registry_revision = assets.extras_compat_registry.revision};
}

std::vector<std::string> expected_packages_for_identity(const std::vector<std::string>& extension_packages,
                                                        const std::vector<std::string>& baseline_packages) {
  std::set<std::string> all(baseline_packages.begin(), baseline_packages.end());
  all.insert(extension_packages.begin(), extension_packages.end());
  return {all.begin(), all.end()};
}

bool identity_can_satisfy_required_packages(const SystemPythonRuntimeIdentity& identity,
                                            const SystemPythonRuntimeAssets& assets,
                                            const std::vector<std::string>& required) {
  if (identity.triple != runtime_target_triple || identity.python_version != assets.baseline.python_version)
    return false;
  const auto expected = expected_packages_for_identity(identity.extension_packages, assets.baseline.packages);
  return std::ranges::all_of(required, [&](const std::string& entry) {
    auto name = canonical_package_name(entry);
    return !name || std::ranges::binary_search(expected, *name);
  });
}

std::vector<std::string> candidate_requirements_input_text(const SystemPythonRuntimeAssets& assets,
                                                           const std::vector<std::string>& extension_packages) {
  std::vector<std::string> lines = assets.baseline.packages;
  lines.insert(lines.end(), extension_packages.begin(), extension_packages.end());
  return lines;
}

bool lock_has_requirements(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    if (!infra::trim_whitespace(line).empty()) return true;
  }
  return false;
}

std::vector<std::string> canonicalize_package_list(const std::vector<std::string>& packages) {
  return canonicalize_package_names(packages);
}

std::expected<void, std::string> write_extension_lockfile(const fs::path& path,
                                                          const std::vector<std::string>& extension_packages) {
  std::string text;
  for (const auto& name : extension_packages) text += name + "\n";
  if (path.has_parent_path())
    if (auto made = infra::ensure_dir(path.parent_path()); !made) return std::unexpected(made.error());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::unexpected(shared_errno_text(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) return std::unexpected(shared_errno_text(written ? errno : write_error));
  return {};
}

std::expected<ReadySystemPythonRuntime, std::string> load_ready_runtime_from_dir(
    const fs::path& dir, const SystemPythonRuntimeIdentity& identity, std::string_view status, bool from_previous,
    const SystemPythonRuntimeAssets& assets, const UvRunContext& uv) {
  const fs::path python = dir / "bin" / "python";
  if (!metadata_exists(python))
    return std::unexpected(fmt::format("RUNTIME_SYSTEM_PYTHON_INVALID: missing python at {}", infra::path_text(python)));
  if (auto checked = run_uv_pip_check_with_paths(uv.uv_path, uv.cache_root, uv.working_dir, python,
                                                 "RUNTIME_SYSTEM_PYTHON_UV_PIP_CHECK_FAILED");
      !checked)
    return std::unexpected(checked.error());
  if (auto present = validate_env_contains_expected_packages(
          dir, expected_packages_for_identity(identity.extension_packages, assets.baseline.packages));
      !present)
    return std::unexpected(present.error());
  return ReadySystemPythonRuntime{.status = std::string(status),
                                  .python_path = python,
                                  .env_path = dir,
                                  .identity = identity,
                                  .used_previous_runtime = from_previous};
}

std::optional<ReadySystemPythonRuntime> load_best_existing_runtime(const SystemPythonRuntimePaths& paths,
                                                                   const SystemPythonRuntimeState& state,
                                                                   const std::vector<std::string>& required,
                                                                   const SystemPythonRuntimeAssets& assets,
                                                                   const UvRunContext& uv) {
  const std::pair<const std::optional<SystemPythonRuntimeIdentity>*, const fs::path*> candidates[] = {
      {&state.active, &paths.active_dir}, {&state.previous, &paths.previous_dir}};
  bool from_previous = false;
  for (const auto& [identity, dir] : candidates) {
    if (*identity && identity_can_satisfy_required_packages(**identity, assets, required))
      if (auto ready = load_ready_runtime_from_dir(*dir, **identity, "ready", from_previous, assets, uv)) return *ready;
    from_previous = true;
  }
  return std::nullopt;
}

std::expected<void, std::string> remove_dir_if_exists(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return {};
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> recreate_clean_candidate_dir(const fs::path& dir) {
  if (auto removed = remove_dir_if_exists(dir); !removed) return removed;
  if (auto made = infra::ensure_dir(dir); !made) return std::unexpected(made.error());
  return {};
}

std::expected<void, std::string> restore_staged_previous_runtime(const fs::path& staged, const fs::path& previous_dir) {
  if (!metadata_exists(staged)) return {};
  if (metadata_exists(previous_dir))
    if (auto removed = remove_dir_if_exists(previous_dir); !removed) return removed;
  return rename_path(staged, previous_dir);
}

std::expected<void, std::string> promote_candidate_to_active(const SystemPythonRuntimePaths& paths,
                                                             SystemPythonRuntimeState& state,
                                                             const SystemPythonRuntimeIdentity& target) {
  const fs::path& candidate = paths.candidate_dir;
  const fs::path& active = paths.active_dir;
  const fs::path& previous = paths.previous_dir;
  if (!metadata_exists(candidate))
    return std::unexpected(
        fmt::format("RUNTIME_SYSTEM_PYTHON_PROMOTE_FAILED: missing candidate '{}'", infra::path_text(candidate)));
  const auto kept_active = state.active;
  const auto kept_previous = state.previous;
  std::string id = infra::uuid_v4();
  std::erase(id, '-');
  const fs::path staged = paths.root / ("previous-replaced-" + id);

  if (metadata_exists(previous))
    if (auto moved = rename_path(previous, staged); !moved)
      return std::unexpected(fmt::format(
          "RUNTIME_SYSTEM_PYTHON_PROMOTE_FAILED: failed to stage previous runtime '{}' at '{}': {}",
          infra::path_text(previous), infra::path_text(staged), moved.error()));

  bool active_moved = false;
  if (metadata_exists(active)) {
    if (state.active) {
      if (auto moved = rename_path(active, previous); !moved) {
        (void)restore_staged_previous_runtime(staged, previous);
        return std::unexpected(
            fmt::format("RUNTIME_SYSTEM_PYTHON_PROMOTE_FAILED: failed to move active runtime '{}' to '{}': {}",
                        infra::path_text(active), infra::path_text(previous), moved.error()));
      }
      active_moved = true;
    } else if (auto removed = remove_dir_if_exists(active); !removed) {
      // A folder no state records is not kept as a fallback.
      (void)restore_staged_previous_runtime(staged, previous);
      return std::unexpected(removed.error());
    }
  }

  if (auto promoted = rename_path(candidate, active); !promoted) {
    if (active_moved && metadata_exists(previous) && !metadata_exists(active)) (void)rename_path(previous, active);
    (void)restore_staged_previous_runtime(staged, previous);
    state.active = kept_active;
    state.previous = kept_previous;
    return std::unexpected(fmt::format("RUNTIME_SYSTEM_PYTHON_PROMOTE_FAILED: failed to promote candidate '{}' to '{}': {}",
                                       infra::path_text(candidate), infra::path_text(active), promoted.error()));
  }
  if (metadata_exists(staged)) remove_quietly(staged);
  state.active = target;
  state.previous = kept_active;
  state.extension_packages = target.extension_packages;
  return {};
}

std::expected<ReadySystemPythonRuntime, std::string> ensure_system_python_runtime_with_inputs(
    const SystemPythonRuntimeRequest& request, const SystemPythonRuntimePaths& paths, const fs::path& uv_path,
    const fs::path& cache_root, const fs::path& base_python) {
  std::lock_guard lock(SYSTEM_PYTHON_RUNTIME_MUTATION_LOCK());
  auto assets = load_system_python_runtime_assets(runtime_target_triple);
  if (!assets) return std::unexpected(assets.error());
  auto state = load_system_python_runtime_state_at(paths.state_file);
  if (!state) return std::unexpected(state.error());
  const UvRunContext uv{.uv_path = uv_path, .cache_root = cache_root, .working_dir = request.working_dir};
  const SystemPythonRuntimeIdentity target = build_target_identity(state->extension_packages, request.required_packages, *assets);

  // A runtime whose package commands do not start (made before they were
  // relocatable) or shadow system commands is built again; should that build
  // fail, it still serves as the fallback below.
  if (state->active && *state->active == target && package_commands_are_sound(paths.active_dir))
    if (auto ready = load_ready_runtime_from_dir(paths.active_dir, target, "ready", false, *assets, uv)) return ready;

  if (!request.require_current_identity)
    if (auto serving = load_best_existing_runtime(paths, *state, request.required_packages, *assets, uv))
      return std::move(*serving);

  auto built = rebuild_candidate_from_identity(request, paths, target, *assets, uv, base_python);
  if (built) {
    if (auto promoted = promote_candidate_to_active(paths, *state, target); !promoted)
      return std::unexpected(promoted.error());
    if (auto frozen = write_extension_lockfile(paths.extensions_freeze_file, target.extension_packages); !frozen)
      return std::unexpected(frozen.error());
    if (auto saved = save_system_python_runtime_state_at(paths.state_file, *state); !saved)
      return std::unexpected(saved.error());
    return load_ready_runtime_from_dir(paths.active_dir, *state->active, "applied", false, *assets, uv);
  }

  auto fallback = load_best_existing_runtime(paths, *state, request.required_packages, *assets, uv);
  if (!fallback) return std::unexpected(built.error());
  if (state->degraded_reuse_count < std::numeric_limits<std::uint64_t>::max()) ++state->degraded_reuse_count;
  if (auto saved = save_system_python_runtime_state_at(paths.state_file, *state); !saved)
    return std::unexpected(saved.error());
  return std::move(*fallback);
}

std::expected<ReadySystemPythonRuntime, std::string> ensure_system_python_runtime_for_packages(
    const fs::path& working_dir, const std::vector<std::string>& packages, std::string_view purpose) {
  RuntimeActivity activity;
  const SystemPythonRuntimeRequest request{.working_dir = working_dir,
                                           .required_packages = packages,
                                           .purpose = std::string(purpose),
                                           .require_current_identity = true};
  auto bootstrap = ensure_bootstrap();
  if (!bootstrap) return std::unexpected(bootstrap.error());
  auto python = ensure_python(managed_python_version());
  if (!python) return std::unexpected(python.error());
  auto cache = infra::runtime_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  auto paths = system_python_runtime_paths();
  if (!paths) return std::unexpected(paths.error());
  return ensure_system_python_runtime_with_inputs(request, *paths, bootstrap->uv_path, *cache, python->python_path);
}

}  // namespace ostrel::runtime
