#pragma once
// The shared system Python runtime: one uv-built environment under
// runtime/system-python made from the shipped baseline plus the extension
// packages asked for over time. An ensure reuses the active runtime when it is
// exactly the target, else builds a candidate, validates it and promotes it
// (the former active kept as "previous"); a failed build may hand out an
// existing runtime that still holds the required packages. Every ensure runs
// under one process-wide lock. The environment is relocatable, so its
// packages' commands run from whichever folder it lies in; one named like a
// system command is not linked (env_commands.hpp).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/system_python_runtime/system_python_runtime_assets.hpp"
#include "runtime/system_python_runtime/system_python_runtime_state.hpp"

namespace ostrel::runtime {

struct SystemPythonRuntimePaths {
  std::filesystem::path root;  // runtime/system-python
  std::filesystem::path active_dir;
  std::filesystem::path previous_dir;
  std::filesystem::path candidate_dir;
  std::filesystem::path state_file;
  std::filesystem::path extensions_freeze_file;
};

// Makes the root folder, none inside it.
std::expected<SystemPythonRuntimePaths, std::string> system_python_runtime_paths();

// The target: the baseline's revisions and Python version, and as extension
// packages the canonical names of the recorded then the requested packages
// that the baseline does not list, sorted.
SystemPythonRuntimeIdentity build_target_identity(const std::vector<std::string>& recorded_extensions,
                                                  const std::vector<std::string>& requested,
                                                  const SystemPythonRuntimeAssets& assets);

// The baseline packages and the extensions, sorted, without duplicates.
std::vector<std::string> expected_packages_for_identity(const std::vector<std::string>& extension_packages,
                                                        const std::vector<std::string>& baseline_packages);

// Same target and Python version as the baseline, and every required package
// with a canonical name among the expected ones; revisions are not compared.
bool identity_can_satisfy_required_packages(const SystemPythonRuntimeIdentity& identity,
                                            const SystemPythonRuntimeAssets& assets,
                                            const std::vector<std::string>& required);

// Whether a requirements text holds a requirement (a line that is not blank
// or only a comment). A lock without one constrains nothing and is not passed
// to uv, which would warn about it.
bool lock_has_requirements(std::string_view text);

// The baseline packages in file order, then the extensions in their order.
std::vector<std::string> candidate_requirements_input_text(const SystemPythonRuntimeAssets& assets,
                                                           const std::vector<std::string>& extension_packages);

std::vector<std::string> canonicalize_package_list(const std::vector<std::string>& packages);

// One name per line, each ending with a line feed; empty for none. Not atomic.
std::expected<void, std::string> write_extension_lockfile(const std::filesystem::path& path,
                                                          const std::vector<std::string>& extension_packages);

struct SystemPythonRuntimeRequest {
  std::filesystem::path working_dir;           // of every uv command
  std::vector<std::string> required_packages;  // requirement texts
  std::string purpose;                         // named in uv failure texts
  // Set: only the exact target is reused before a build is tried. Unset: an
  // active or previous runtime that can serve the request is handed out first.
  bool require_current_identity = true;
};

struct ReadySystemPythonRuntime {
  std::string status;  // "ready" (an existing runtime) or "applied" (built by this call)
  std::filesystem::path python_path;
  std::filesystem::path env_path;  // the active or the previous folder
  SystemPythonRuntimeIdentity identity;
  bool used_previous_runtime = false;
};

// What every uv command of a validation or build runs with.
struct UvRunContext;

// The entry of every caller: the packaged uv and the managed Python of this
// start made present, then the shared runtime ensured with the packages
// (the exact target required). Counted as a runtime activity from its first
// step to every way out, so the janitor never cleans while it builds or
// promotes, whoever called. `purpose` names the caller in uv failure texts
// ("workspace_ensure_env", "workspace_apply_sync", "skill_apply_sync",
// "python_run_missing_import_repair").
std::expected<ReadySystemPythonRuntime, std::string> ensure_system_python_runtime_for_packages(
    const std::filesystem::path& working_dir, const std::vector<std::string>& packages, std::string_view purpose);

struct UvRunContext {
  std::filesystem::path uv_path;
  std::filesystem::path cache_root;
  std::filesystem::path working_dir;
};

std::expected<ReadySystemPythonRuntime, std::string> ensure_system_python_runtime_with_inputs(
    const SystemPythonRuntimeRequest& request, const SystemPythonRuntimePaths& paths,
    const std::filesystem::path& uv_path, const std::filesystem::path& cache_root,
    const std::filesystem::path& base_python);

// The folder's interpreter exists, `uv pip check` passes and every expected
// package of the identity has metadata.
std::expected<ReadySystemPythonRuntime, std::string> load_ready_runtime_from_dir(
    const std::filesystem::path& dir, const SystemPythonRuntimeIdentity& identity, std::string_view status,
    bool from_previous, const SystemPythonRuntimeAssets& assets, const UvRunContext& uv);

// The active, else the previous runtime when its identity can serve the
// request and its folder validates; validation errors are dropped.
std::optional<ReadySystemPythonRuntime> load_best_existing_runtime(const SystemPythonRuntimePaths& paths,
                                                                   const SystemPythonRuntimeState& state,
                                                                   const std::vector<std::string>& required,
                                                                   const SystemPythonRuntimeAssets& assets,
                                                                   const UvRunContext& uv);

// Candidate to active, the former active to previous (an unrecorded active
// folder is deleted), the former previous set aside and removed; every step
// put back on failure. Updates the state's identities on success.
std::expected<void, std::string> promote_candidate_to_active(const SystemPythonRuntimePaths& paths,
                                                             SystemPythonRuntimeState& state,
                                                             const SystemPythonRuntimeIdentity& target);

std::expected<void, std::string> remove_dir_if_exists(const std::filesystem::path& dir);
std::expected<void, std::string> recreate_clean_candidate_dir(const std::filesystem::path& dir);
// The set-aside former previous runtime back in the previous folder.
std::expected<void, std::string> restore_staged_previous_runtime(const std::filesystem::path& staged,
                                                                 const std::filesystem::path& previous_dir);

}  // namespace ostrel::runtime
