#pragma once
// Dependency lists in their normal form, a workspace's recorded sync spec
// (`manifest.json` and the two requirement texts), the sync plan, and the two
// decisions over a workspace: whether it already satisfies a spec and whether
// a plan needs packages installed.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"

namespace ostrel::runtime {

// Both lists in order, trimmed, empties dropped, plain requirements as their
// canonical name, later entries equal to an earlier one (ASCII case ignored)
// dropped, sorted by bytes.
std::vector<std::string> merge_dependency_lists(const std::vector<std::string>& first,
                                                const std::vector<std::string>& second);
bool dependency_lists_match(const std::vector<std::string>& a, const std::vector<std::string>& b);
std::vector<std::string> normalize_exact_dependencies(std::vector<std::string> dependencies);

// `manifest.json` (two-space JSON, no final line feed), `requirements.in` and
// `requirements.txt`, each replaced atomically; the first failure ends it.
std::expected<void, std::string> write_workspace_runtime_spec(const WorkspaceRuntimePaths& paths,
                                                              const ResolvedSyncSpec& spec,
                                                              std::string_view python_version);

struct RecordedWorkspaceSyncSpec {
  std::vector<std::string> direct_dependencies;
  std::vector<std::string> skill_dependencies;
  std::vector<std::string> combined_dependencies;
  std::optional<std::string> requirements_in;
  std::optional<std::string> requirements_txt;
};

// The manifest's lists, else the plain lines of `requirements.in`, else the
// synced dependencies of `active.json`. A file that exists and cannot be read
// fails.
std::expected<RecordedWorkspaceSyncSpec, std::string> read_workspace_recorded_sync_spec(
    const WorkspaceRuntimePaths& paths);

struct RuntimeSyncPlan {
  std::string workspace_id;
  std::string workspace_path;
  std::string python_version;
  std::vector<std::string> direct_dependencies;
  std::vector<std::string> skill_dependencies;
  std::vector<std::string> combined_dependencies;
  std::string requirements_in_preview;
  std::string requirements_txt_preview;

  infra::Json to_json() const;  // the eight keys, sorted
};

std::expected<bool, std::string> workspace_satisfies_runtime_spec(const std::filesystem::path& workspace,
                                                                  std::string_view python_version,
                                                                  std::vector<std::string> dependencies);

std::expected<bool, std::string> workspace_sync_plan_requires_package_install(const RuntimeSyncPlan& plan);

}  // namespace ostrel::runtime
