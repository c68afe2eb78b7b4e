/*
 * Reduces dependency lists to one normal form and uses it to record, read back and compare what a
 * workspace's runtime should hold. The merge underlies the rest: matching and normalizing both go
 * through it, so two lists can be compared with plain equality. The read side rebuilds the spec
 * from whichever record still names dependencies, and the two decisions at the end hold a
 * requested or planned list against the runtime found healthy on disk. In those decisions false is
 * an ordinary answer, while a folder or inspection that cannot be had comes back as error text.
 */
#include "runtime/runtime_manager/workspace_sync_spec.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// A stat that fails for whatever reason counts as absent, and stat follows links, so a dangling
// symlink is absent too.
bool spec_file_present(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Three outcomes: an absent file gives an empty optional, an unreadable or non-UTF-8 one an error,
// and the rest their text. An empty file is present, so it gives an empty string rather than no
// value.
std::expected<std::optional<std::string>, std::string> optional_text(const fs::path& path) {
  if (!spec_file_present(path)) return std::optional<std::string>();
  auto text = infra::read_file_to_string(path);
  if (!text) return std::unexpected(text.error());
  if (auto fault = infra::first_utf8_fault(*text)) return std::unexpected(infra::describe_utf8_fault(*fault));
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

// For example {"b", " a "} merged with {"A", ""} gives {"a", "b"}: the blank entry is dropped and
// "A" falls to the "a" already kept.
std::vector<std::string> merge_dependency_lists(const std::vector<std::string>& first,
                                                const std::vector<std::string>& second) {
  std::vector<std::string> merged;
  auto take = [&](const std::string& entry) {
    const std::string_view trimmed = infra::trim_whitespace(entry);
    if (trimmed.empty()) return;
    // An entry that has no canonical name is carried on as its trimmed text instead of being lost.
    std::string candidate = canonical_package_name(trimmed).value_or(std::string(trimmed));
    // Compared after the name is made canonical, so two spellings of one package meet here. The
    // entry taken earlier wins, which gives the first list precedence over the second.
    const bool taken = std::ranges::any_of(
        merged, [&](const std::string& kept) { return infra::equals_ignore_ascii_case(kept, candidate); });
    if (!taken) merged.push_back(std::move(candidate));
  };
  for (const auto& entry : first) take(entry);
  for (const auto& entry : second) take(entry);
  // Sorting removes the input order from the result; the equality in dependency_lists_match
  // depends on it.
  std::ranges::stable_sort(merged);
  return merged;
}

// Order, surrounding spaces, blanks and repeats make no difference, because both sides are
// normalized before they are compared. This is equality, not a subset test.
bool dependency_lists_match(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return merge_dependency_lists(a, {}) == merge_dependency_lists(b, {});
}

std::vector<std::string> normalize_exact_dependencies(std::vector<std::string> dependencies) {
  return merge_dependency_lists({}, dependencies);
}

// Nothing is rolled back: when a later write fails, the files already replaced keep their new
// content.
std::expected<void, std::string> write_workspace_runtime_spec(const WorkspaceRuntimePaths& paths,
                                                              const ResolvedSyncSpec& spec,
                                                              std::string_view python_version) {
  if (auto made = infra::ensure_dir(paths.locks_dir); !made) return std::unexpected(made.error());
  // The direct and skill lists are stored apart and no combined list is written; the reader merges
  // them again.
  const WorkspaceRuntimeManifest manifest{.workspace_id = paths.workspace_id,
                                          .workspace_path = infra::path_text(paths.workspace_path),
                                          .python_version = std::string(python_version),
                                          .direct_dependencies = spec.direct_dependencies,
                                          .skill_dependencies = spec.skill_dependencies,
                                          .updated_at = infra::format_rfc3339(infra::now())};
  // A bare file name has no parent folder to create.
  if (paths.manifest_path.has_parent_path())
    if (auto made = infra::ensure_dir(paths.manifest_path.parent_path()); !made) return std::unexpected(made.error());
  if (auto written = infra::write_file_atomic(paths.manifest_path, infra::json_dump(infra::write_json(manifest), 2));
      !written)
    return written;
  if (auto written = infra::write_file_atomic(paths.requirements_in_path, spec.requirements_in); !written)
    return written;
  return infra::write_file_atomic(paths.requirements_txt_path, spec.requirements_txt);
}

// All four files are read before a source is chosen, so a broken active.json fails the call even
// when the manifest alone would have supplied the lists.
std::expected<RecordedWorkspaceSyncSpec, std::string> read_workspace_recorded_sync_spec(
    const WorkspaceRuntimePaths& paths) {
  std::optional<WorkspaceRuntimeManifest> manifest;
  // Checking for presence first keeps a missing manifest, which is allowed, apart from a damaged
  // one, which is an error.
  if (spec_file_present(paths.manifest_path)) {
    auto read = read_json_file<WorkspaceRuntimeManifest>(paths.manifest_path);
    if (!read) return std::unexpected(read.error());
    manifest = std::move(*read);
  }
  std::optional<ActiveRuntimeState> active;
  if (spec_file_present(paths.active_path)) {
    auto read = read_json_file<ActiveRuntimeState>(paths.active_path);
    if (!read) return std::unexpected(read.error());
    active = std::move(*read);
  }
  RecordedWorkspaceSyncSpec spec;
  auto requirements_in = optional_text(paths.requirements_in_path);
  if (!requirements_in) return std::unexpected(requirements_in.error());
  spec.requirements_in = std::move(*requirements_in);
  auto requirements_txt = optional_text(paths.requirements_txt_path);
  if (!requirements_txt) return std::unexpected(requirements_txt.error());
  spec.requirements_txt = std::move(*requirements_txt);

  if (manifest) {
    spec.direct_dependencies = normalize_exact_dependencies(manifest->direct_dependencies);
    spec.skill_dependencies = normalize_exact_dependencies(manifest->skill_dependencies);
  }
  spec.combined_dependencies = merge_dependency_lists(spec.direct_dependencies, spec.skill_dependencies);
  // Also reached when a manifest exists but both its lists are empty. As a trace, "numpy\r\n#
  // note\n-r base.txt\n" leaves the single line "numpy".
  if (spec.combined_dependencies.empty() && spec.requirements_in) {
    std::vector<std::string> lines;
    std::string_view text = *spec.requirements_in;
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // The text moves on before any continue below, so a skipped line cannot stall the loop.
      // Without a further line feed the rest becomes empty and the loop ends after this line.
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = infra::trim_whitespace(line);
      // Lines starting with a dash are pip options such as "-r base.txt", not packages.
      if (line.empty() || line.front() == '#' || line.front() == '-') continue;
      lines.emplace_back(line);
    }
    // The text does not tell direct entries from skill ones, so all recovered entries count as
    // direct and the skill list stays empty. Lists that normalize to nothing leave the next
    // fallback open.
    if (auto normalized = normalize_exact_dependencies(std::move(lines)); !normalized.empty())
      spec.direct_dependencies = spec.combined_dependencies = std::move(normalized);
  }
  // The last resort, reached when neither the manifest nor requirements.in named a dependency.
  if (spec.combined_dependencies.empty() && active)
    if (auto normalized = normalize_exact_dependencies(active->synced_dependencies); !normalized.empty())
      spec.direct_dependencies = spec.combined_dependencies = std::move(normalized);
  return spec;
}

Json RuntimeSyncPlan::to_json() const {
  return Json{{"workspace_id", workspace_id},
              {"workspace_path", workspace_path},
              {"python_version", python_version},
              {"direct_dependencies", direct_dependencies},
              {"skill_dependencies", skill_dependencies},
              {"combined_dependencies", combined_dependencies},
              {"requirements_in_preview", requirements_in_preview},
              {"requirements_txt_preview", requirements_txt_preview}};
}

// The request is matched against the manifest's skill list alone, and exactly: with {"a", "b"}
// recorded, a request for {"a"} answers false.
std::expected<bool, std::string> workspace_satisfies_runtime_spec(const fs::path& workspace,
                                                                  std::string_view python_version,
                                                                  std::vector<std::string> dependencies) {
  auto uv_dir = runtime_uv_dir();
  if (!uv_dir) return std::unexpected(uv_dir.error());
  auto cache = infra::runtime_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());
  const auto requested = normalize_exact_dependencies(std::move(dependencies));
  auto inspection = inspect_active_runtime_state_at(*paths, *uv_dir / "uv", *cache);
  if (!inspection) return std::unexpected(inspection.error());
  const auto& healthy = inspection->healthy;
  if (!healthy || healthy->python_version != python_version || !managed_python_serves_version(python_version) ||
      canonical_workspace_runtime_mode(healthy->runtime_mode) != "workspace_system_python")
    return false;
  // With nothing requested, a healthy runtime of the right version and mode is enough, and the
  // manifest is not consulted.
  if (requested.empty()) return true;
  if (!spec_file_present(paths->manifest_path)) return false;
  auto manifest = read_json_file<WorkspaceRuntimeManifest>(paths->manifest_path);
  // A manifest that cannot be read answers false here, while the failed inspection above is an
  // error.
  if (!manifest || manifest->python_version != python_version) return false;
  if (!dependency_lists_match(manifest->skill_dependencies, requested)) return false;
  // The manifest says what was asked for and the healthy state what was synced. Both must agree,
  // or a spec written without a completed sync would pass as satisfied.
  return dependency_lists_match(healthy->synced_dependencies,
                                merge_dependency_lists(manifest->direct_dependencies, manifest->skill_dependencies));
}

// Asks two sources in turn: first whether the shared system Python already covers the packages,
// then whether the workspace's own healthy record matches the plan. Either one is enough to answer
// false.
std::expected<bool, std::string> workspace_sync_plan_requires_package_install(const RuntimeSyncPlan& plan) {
  const auto required = canonicalize_package_names(plan.combined_dependencies);
  if (!required.empty()) {
    auto assets = load_system_python_runtime_assets(runtime_target_triple);
    if (!assets) return std::unexpected(assets.error());
    auto paths = system_python_runtime_paths();
    if (!paths) return std::unexpected(paths.error());
    auto uv_dir = runtime_uv_dir();
    if (!uv_dir) return std::unexpected(uv_dir.error());
    auto cache = infra::runtime_cache_dir();
    if (!cache) return std::unexpected(cache.error());
    auto root = infra::runtime_root_dir();
    if (!root) return std::unexpected(root.error());
    auto state = load_system_python_runtime_state_at(paths->state_file);
    if (!state) return std::unexpected(state.error());
    // Covering the names is not enough; the active runtime must also load as ready. If either test
    // fails, the decision passes to the workspace's record below instead of ending in an error.
    if (state->active && identity_can_satisfy_required_packages(*state->active, *assets, required) &&
        load_ready_runtime_from_dir(paths->active_dir, *state->active, "ready", false, *assets,
                                    {.uv_path = *uv_dir / "uv", .cache_root = *cache, .working_dir = *root}))
      return false;
  }
  auto uv_dir = runtime_uv_dir();
  if (!uv_dir) return std::unexpected(uv_dir.error());
  auto cache = infra::runtime_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  // These calls are made for their errors, and before the empty-plan answer, so a plan without
  // dependencies can still fail here.
  for (auto folder : {infra::runtime_shared_workspace_envs_dir, infra::runtime_shared_envs_quarantine_dir,
                      infra::runtime_shared_envs_locks_dir})
    if (auto made = folder(); !made) return std::unexpected(made.error());
  if (plan.combined_dependencies.empty()) return false;
  auto paths = workspace_runtime_paths(plan.workspace_path);
  if (!paths) return std::unexpected(paths.error());
  auto inspection = inspect_active_runtime_state_at(*paths, *uv_dir / "uv", *cache);
  if (!inspection) return std::unexpected(inspection.error());
  const auto& healthy = inspection->healthy;
  // Mode, Python version and dependency list must all match; a difference in one of them means an
  // install.
  const bool current = healthy && canonical_workspace_runtime_mode(healthy->runtime_mode) == "workspace_system_python" &&
                       healthy->python_version == plan.python_version &&
                       dependency_lists_match(healthy->synced_dependencies, plan.combined_dependencies);
  return !current;
}

}  // namespace ostrel::runtime
