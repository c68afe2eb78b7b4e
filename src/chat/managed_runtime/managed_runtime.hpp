#pragma once
// The managed Python runtime as the runtime tool and the runtime approval see
// it, before the runtime manager arrives.
//
// Complete here, read from the runtime folder on disk: the merged dependency
// list (over the package name rules of runtime/python_package_registry), a workspace's runtime id and state folder, whether
// a managed CPython is installed, a workspace's status and its frozen snapshot.
//
// The uv bootstrap and the managed CPython install are the runtime manager's
// (src/runtime/runtime_manager/). Not built yet: the operations that build
// environments or sync packages. They answer the structured error
// "RUNTIME_UNAVAILABLE" ("not available in this build"). A test may put its
// own operations in with `ScopedRuntimeOperations`.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat::managed_runtime {

inline constexpr std::string_view runtime_unavailable_code = "RUNTIME_UNAVAILABLE";

// Both lists in order, trimmed, empties dropped, plain requirements as their
// canonical name, later entries equal to an earlier one (ASCII case ignored)
// dropped, sorted by bytes.
std::vector<std::string> merge_dependency_lists(const std::vector<std::string>& first,
                                                const std::vector<std::string>& second);

struct WorkspaceRuntimePaths {
  std::string workspace_id;  // "<slug>-<12 hex digits>"
  std::filesystem::path workspace_path;  // canonical
  std::filesystem::path state_root;      // runtime/workspaces/<id>
  std::filesystem::path locks_dir;
  std::filesystem::path active_path;
  std::filesystem::path manifest_path;
  std::filesystem::path requirements_in_path;
  std::filesystem::path requirements_txt_path;
};

// Creates the workspace folder and the state root with its `envs` and `locks`.
std::expected<WorkspaceRuntimePaths, std::string> workspace_runtime_paths(const std::filesystem::path& workspace);
std::expected<std::filesystem::path, std::string> workspace_state_root(const std::filesystem::path& workspace);

// Whether runtime/python holds a build of the version (the runtime manager's search).
std::expected<bool, std::string> managed_python_available(std::string_view version);

// The requested configuration of a workspace runtime (`manifest.json`).
struct WorkspaceRuntimeManifest {
  std::string workspace_id;
  std::string workspace_path;
  std::string python_version;
  std::vector<std::string> direct_dependencies;
  std::vector<std::string> skill_dependencies;
  std::string updated_at;

  static constexpr infra::RecordForm form{.name = "WorkspaceRuntimeManifest"};
  static void describe(auto& f, auto& r) {
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("python_version", r.python_version);
    f.defaulted("direct_dependencies", r.direct_dependencies);
    f.defaulted("skill_dependencies", r.skill_dependencies);
    f.required("updated_at", r.updated_at);
  }
};

// The workspace's status record as JSON (keys in the record's order). No
// environment is ever ready in this build.
std::expected<infra::OrderedJson, std::string> workspace_status(const std::filesystem::path& workspace);

// The frozen snapshot (sorted keys): ids, the recorded `active.json` as it
// stands, the manifest (null without `manifest.json`; an unreadable one fails)
// and the two requirement texts (null when missing).
std::expected<infra::Json, std::string> freeze_workspace(const std::filesystem::path& workspace);

// What a sync is asked for.
struct SyncRequest {
  std::filesystem::path workspace;
  std::vector<std::string> dependencies;
  std::vector<std::string> skill_dependencies;
  std::string python_version;
};

// The runtime manager's changing operations; each answers its status record
// as JSON or an error text.
struct RuntimeOperations {
  std::function<std::expected<infra::Json, std::string>(ChatApp&)> ensure_bootstrap;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, std::string_view python_version)> ensure_python;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, const std::filesystem::path& workspace,
                                                        std::string_view python_version)>
      ensure_workspace_env;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, const SyncRequest&)> plan_sync;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, const SyncRequest&)> apply_sync;
  std::function<std::expected<bool, std::string>(const infra::Json& plan)> workspace_sync_plan_requires_package_install;
};

std::expected<infra::Json, std::string> ensure_bootstrap(ChatApp& app);
std::expected<infra::Json, std::string> ensure_python(ChatApp& app, std::string_view python_version);
std::expected<infra::Json, std::string> ensure_workspace_env(ChatApp& app, const std::filesystem::path& workspace,
                                                             std::string_view python_version);
std::expected<infra::Json, std::string> plan_sync(ChatApp& app, const SyncRequest& request);
std::expected<infra::Json, std::string> apply_sync(ChatApp& app, const SyncRequest& request);
std::expected<bool, std::string> workspace_sync_plan_requires_package_install(const infra::Json& plan);

// Test seam: the operations used while it lives (missing members keep the
// unavailable answer); restores the previous ones after.
class ScopedRuntimeOperations {
 public:
  explicit ScopedRuntimeOperations(RuntimeOperations operations);
  ~ScopedRuntimeOperations();
  ScopedRuntimeOperations(const ScopedRuntimeOperations&) = delete;
  ScopedRuntimeOperations& operator=(const ScopedRuntimeOperations&) = delete;

 private:
  RuntimeOperations previous_;
};

}  // namespace ostrel::chat::managed_runtime
