/*
 * Turns the dependency lists of a workspace into installed packages and saved records. A plan and
 * an apply both go through resolve_sync_spec, which joins the recorded lists with the requested
 * ones and compiles the requirements text; the plan stops there and hands the texts back as
 * previews. Ensure takes no lists from its caller and works from the recorded spec alone. Apply
 * and ensure then follow one order: check the Python version, resolve, provision the system
 * runtime, write the spec, write the active record.
 */
#include "runtime/runtime_manager/workspace_sync.hpp"

#include <chrono>

#include "infra/text/utf8.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/runtime_manager/counted_operation.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/skill_sync_spec.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// Looks at the link itself and not its target, so a dangling symlink counts as present. A failed
// lookup reads as absent, because the error code is dropped and an unknown status does not count
// as existing.
bool file_present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

// Requests are added to what the manifest records, so two empty lists still resolve to the
// recorded dependencies. Getting the paths creates the workspace and state folders, even for a
// plan.
std::expected<WorkspaceSyncSpec, std::string> resolve_sync_spec(const fs::path& workspace,
                                                                const std::vector<std::string>& direct,
                                                                const std::vector<std::string>& skill) {
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());
  WorkspaceRuntimeManifest recorded;
  // A manifest that is there but cannot be read is no error here: the recorded lists stay empty
  // and the spec is built from the caller's lists alone.
  if (file_present(paths->manifest_path))
    if (auto manifest = read_json_file<WorkspaceRuntimeManifest>(paths->manifest_path)) recorded = std::move(*manifest);
  ResolvedSyncSpec spec;
  spec.direct_dependencies = merge_dependency_lists(recorded.direct_dependencies, direct);
  spec.skill_dependencies = merge_dependency_lists(recorded.skill_dependencies, skill);
  spec.combined_dependencies = merge_dependency_lists(spec.direct_dependencies, spec.skill_dependencies);
  // Checks the combined list, so recorded entries are judged again along with new ones, and a
  // refusal comes before anything is compiled.
  if (auto refused = refuse_dependencies_needing_approval(spec.combined_dependencies); !refused)
    return std::unexpected(refused.error());
  spec.requirements_in = requirements_input_text(spec.combined_dependencies);
  auto compiled = compile_requirements_preview(spec.requirements_in, paths->workspace_path);
  if (!compiled) return std::unexpected(compiled.error());
  spec.requirements_txt = std::move(*compiled);
  return WorkspaceSyncSpec{.paths = std::move(*paths), .spec = std::move(spec)};
}

// Prefers the recorded texts over compiling again, and fills in just what is absent. With a
// recorded requirements_txt but no requirements_in, the input text is rebuilt from the lists and
// the compiled text is kept. With neither and a blank input text, nothing is compiled and
// requirements_txt stays empty.
std::expected<ResolvedSyncSpec, std::string> resolve_workspace_sync_spec_for_ensure(const WorkspaceRuntimePaths& paths) {
  auto recorded = read_workspace_recorded_sync_spec(paths);
  if (!recorded) return std::unexpected(recorded.error());
  if (auto refused = refuse_dependencies_needing_approval(recorded->combined_dependencies); !refused)
    return std::unexpected(refused.error());
  // The recorded lists are moved from here on, so the fallback below must read the combined list
  // from spec.
  ResolvedSyncSpec spec{.direct_dependencies = std::move(recorded->direct_dependencies),
                        .skill_dependencies = std::move(recorded->skill_dependencies),
                        .combined_dependencies = std::move(recorded->combined_dependencies)};
  spec.requirements_in = recorded->requirements_in ? std::move(*recorded->requirements_in)
                                                   : requirements_input_text(spec.combined_dependencies);
  if (recorded->requirements_txt) {
    spec.requirements_txt = std::move(*recorded->requirements_txt);
  } else if (!infra::is_all_whitespace(spec.requirements_in)) {
    auto compiled = compile_requirements_preview(spec.requirements_in, paths.workspace_path);
    if (!compiled) return std::unexpected(compiled.error());
    spec.requirements_txt = std::move(*compiled);
  }
  return spec;
}

std::expected<RuntimeSyncPlan, std::string> plan_sync(const fs::path& workspace, std::string_view python_version,
                                                      const std::vector<std::string>& direct,
                                                      const std::vector<std::string>& skill) {
  // Needs a name to live until the function returns; an unnamed temporary would end with this
  // statement, before the compile.
  RuntimeActivity activity;
  // Comes before resolving, so a version that is not served fails before folders are created.
  if (auto served = require_managed_python_version(python_version); !served) return std::unexpected(served.error());
  auto resolved = resolve_sync_spec(workspace, direct, skill);
  if (!resolved) return std::unexpected(resolved.error());
  auto& spec = resolved->spec;
  return RuntimeSyncPlan{.workspace_id = resolved->paths.workspace_id,
                         .workspace_path = infra::path_text(resolved->paths.workspace_path),
                         .python_version = std::string(python_version),
                         .direct_dependencies = std::move(spec.direct_dependencies),
                         .skill_dependencies = std::move(spec.skill_dependencies),
                         .combined_dependencies = std::move(spec.combined_dependencies),
                         .requirements_in_preview = std::move(spec.requirements_in),
                         .requirements_txt_preview = std::move(spec.requirements_txt)};
}

std::expected<RuntimeApplyReceipt, std::string> apply_sync(const fs::path& workspace, std::string_view python_version,
                                                           const std::vector<std::string>& direct,
                                                           const std::vector<std::string>& skill) {
  return run_counted_operation([&]() -> std::expected<FinishedOperation<RuntimeApplyReceipt>, std::string> {
    // Taken first, so the reported duration covers resolving, provisioning and both writes.
    const auto start = std::chrono::steady_clock::now();
    if (auto served = require_managed_python_version(python_version); !served)
      return std::unexpected(served.error());
    auto resolved = resolve_sync_spec(workspace, direct, skill);
    if (!resolved) return std::unexpected(resolved.error());
    const auto& [paths, spec] = *resolved;
    // Entries without a canonical name (markers, direct references) stay in
    // the texts but are not handed to the shared runtime.
    const auto packages = canonicalize_package_names(spec.combined_dependencies);
    auto ready = ensure_system_python_runtime_for_packages(paths.workspace_path, packages, "workspace_apply_sync");
    if (!ready) return std::unexpected(ready.error());
    // Records follow provisioning, so a failed install leaves the earlier ones untouched. If the
    // active write below fails, the spec is already new while the active record still describes
    // the previous sync.
    if (auto written = write_workspace_runtime_spec(paths, spec, python_version); !written)
      return std::unexpected(written.error());
    if (auto active = write_workspace_active_runtime_state_from_system_runtime(paths, python_version,
                                                                               spec.combined_dependencies, *ready);
        !active)
      return std::unexpected(active.error());
    return FinishedOperation<RuntimeApplyReceipt>{
        runtime_apply_receipt_from_system_runtime(paths, python_version, spec, *ready, elapsed_ms(start)),
        "workspace_apply_sync"};
  });
}

// Answers "ready" when the active record already fits and "created" when it had to provision,
// which includes replacing an existing record.
std::expected<WorkspaceEnvStatus, std::string> ensure_workspace_env(const fs::path& workspace,
                                                                    std::string_view python_version) {
  return run_counted_operation([&]() -> std::expected<FinishedOperation<WorkspaceEnvStatus>, std::string> {
    if (auto served = require_managed_python_version(python_version); !served)
      return std::unexpected(served.error());
    auto paths = workspace_runtime_paths(workspace);
    if (!paths) return std::unexpected(paths.error());
    auto spec = resolve_workspace_sync_spec_for_ensure(*paths);
    if (!spec) return std::unexpected(spec.error());
    // An unhealthy record comes back as an empty optional and not as an error, so it leads to
    // provisioning below.
    auto healthy = active_runtime_state(*paths);
    if (!healthy) return std::unexpected(healthy.error());
    // The first test guards the dereferences after it. Every condition must hold: with a, b synced
    // and a, b, c in the spec, the lists differ and provisioning runs. A healthy record in another
    // mode is likewise replaced by one for the system runtime.
    if (*healthy && canonical_workspace_runtime_mode((*healthy)->runtime_mode) == "workspace_system_python" &&
        (*healthy)->python_version == python_version &&
        dependency_lists_match((*healthy)->synced_dependencies, spec->combined_dependencies))
      return FinishedOperation<WorkspaceEnvStatus>{workspace_status_from_active("ready", *paths, std::move(**healthy)),
                                                   "workspace_env_ready"};

    const auto packages = canonicalize_package_names(spec->combined_dependencies);
    auto ready = ensure_system_python_runtime_for_packages(paths->workspace_path, packages, "workspace_ensure_env");
    if (!ready) return std::unexpected(ready.error());
    // Also saves texts that were rebuilt during resolving, not just recorded ones.
    if (auto written = write_workspace_runtime_spec(*paths, *spec, python_version); !written)
      return std::unexpected(written.error());
    // Gets the full combined list and not the reduced packages, since the ready check compares
    // synced dependencies with the combined list.
    auto active = write_workspace_active_runtime_state_from_system_runtime(*paths, python_version,
                                                                           spec->combined_dependencies, *ready);
    if (!active) return std::unexpected(active.error());
    return FinishedOperation<WorkspaceEnvStatus>{workspace_status_from_active("created", *paths, std::move(*active)),
                                                 "workspace_env_created"};
  });
}

}  // namespace ostrel::runtime
