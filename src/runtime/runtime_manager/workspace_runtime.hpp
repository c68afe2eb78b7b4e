#pragma once
// Workspace runtimes: a workspace folder's state folder under
// runtime/workspaces, its records (`active.json`, `manifest.json`), the
// inspection that decides whether the recorded environment is usable, the
// status records other areas report, the records a sync onto the shared
// system runtime leaves, and the frozen snapshot.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/runtime_manager/system_python_runtime.hpp"

namespace ostrel::runtime {

// The first 12 lower-case hexadecimal digits of the text's SHA-256.
std::string short_sha256_hex(std::string_view text);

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

// `active.json`: the environment a workspace (or a skill) was last synced onto.
struct ActiveRuntimeState {
  std::string workspace_id;
  std::string workspace_path;
  std::string python_version;
  std::string revision;
  std::string env_path;
  std::string python_path;
  std::string synced_at;
  std::vector<std::string> synced_dependencies;
  std::optional<std::string> runtime_mode;
  std::optional<std::string> shared_env_key;
  std::optional<std::string> shared_env_path;

  static constexpr infra::RecordForm form{.name = "ActiveRuntimeState"};
  static void describe(auto& f, auto& r) {
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("python_version", r.python_version);
    f.required("revision", r.revision);
    f.required("env_path", r.env_path);
    f.required("python_path", r.python_path);
    f.required("synced_at", r.synced_at);
    f.defaulted("synced_dependencies", r.synced_dependencies);
    f.optional("runtime_mode", r.runtime_mode);
    f.optional("shared_env_key", r.shared_env_key);
    f.optional("shared_env_path", r.shared_env_path);
  }
};

// `manifest.json`: what the workspace's runtime was asked for.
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

// "workspace_system_python", "workspace_shared" or "workspace_local" for a
// recorded mode (trimmed, case kept).
std::string canonical_workspace_runtime_mode(const std::optional<std::string>& mode);
bool workspace_runtime_uses_shared_env(const std::optional<std::string>& mode);

// A recorded state, and whether it passed every check.
template <class State>
struct RuntimeInspection {
  std::optional<State> active;   // absent without a state file
  std::optional<State> healthy;  // a copy of `active` when every check passed
  std::optional<std::string> error;
};

std::expected<RuntimeInspection<ActiveRuntimeState>, std::string> inspect_active_runtime_state(
    const WorkspaceRuntimePaths& paths);
std::expected<RuntimeInspection<ActiveRuntimeState>, std::string> inspect_active_runtime_state_at(
    const WorkspaceRuntimePaths& paths, const std::filesystem::path& uv_path, const std::filesystem::path& cache_root);
// The recorded state only when it passed every check.
std::expected<std::optional<ActiveRuntimeState>, std::string> active_runtime_state(const WorkspaceRuntimePaths& paths);

struct WorkspaceRuntimeReadiness {
  std::optional<std::string> env_error;
  std::optional<std::string> active_revision;
  std::optional<std::string> active_python_path;
  std::optional<std::string> active_env_path;
  std::optional<std::string> runtime_mode;
  std::optional<std::string> runtime_env_kind;
  std::optional<std::string> shared_env_key;
  std::optional<std::string> shared_env_path;
  bool env_ready = false;
  bool env_healthy = false;
};
WorkspaceRuntimeReadiness workspace_runtime_readiness_from_inspection(
    const RuntimeInspection<ActiveRuntimeState>& inspection);

// The status the interface, the runtime and python tools and turn setup see.
// Optional fields are written as null, so every reader sees one shape.
struct WorkspaceRuntimeStatus {
  std::string target_triple;
  std::string runtime_root;
  std::string workspace_id;
  std::string workspace_path;
  bool bootstrap_ready = false;
  bool managed_python_installed = false;
  bool workspace_env_ready = false;
  bool workspace_env_healthy = false;
  std::optional<std::string> workspace_env_error;
  std::optional<std::string> active_revision;
  std::optional<std::string> active_python_path;
  std::optional<std::string> active_env_path;
  std::optional<std::string> manifest_path;
  std::optional<std::string> requirements_in_path;
  std::optional<std::string> requirements_txt_path;
  std::optional<std::string> runtime_mode;
  std::optional<std::string> runtime_env_kind;
  std::optional<std::string> shared_env_key;
  std::optional<std::string> shared_env_path;

  static constexpr infra::RecordForm form{.name = "WorkspaceRuntimeStatus"};
  static void describe(auto& f, auto& r) {
    f.required("target_triple", r.target_triple);
    f.required("runtime_root", r.runtime_root);
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("bootstrap_ready", r.bootstrap_ready);
    f.required("managed_python_installed", r.managed_python_installed);
    f.required("workspace_env_ready", r.workspace_env_ready);
    f.required("workspace_env_healthy", r.workspace_env_healthy);
    f.nullable("workspace_env_error", r.workspace_env_error);
    f.nullable("active_revision", r.active_revision);
    f.nullable("active_python_path", r.active_python_path);
    f.nullable("active_env_path", r.active_env_path);
    f.nullable("manifest_path", r.manifest_path);
    f.nullable("requirements_in_path", r.requirements_in_path);
    f.nullable("requirements_txt_path", r.requirements_txt_path);
    f.nullable("runtime_mode", r.runtime_mode);
    f.nullable("runtime_env_kind", r.runtime_env_kind);
    f.nullable("shared_env_key", r.shared_env_key);
    f.nullable("shared_env_path", r.shared_env_path);
  }
};

std::expected<WorkspaceRuntimeStatus, std::string> workspace_status(const std::filesystem::path& workspace);

// The answer of the workspace-environment ensure.
struct WorkspaceEnvStatus {
  std::string status;  // "ready" or "created"
  std::string workspace_id;
  std::string workspace_path;
  std::string revision;
  std::string env_path;
  std::string python_path;
  std::string python_version;
  std::optional<std::string> runtime_mode;
  std::optional<std::string> runtime_env_kind;
  std::optional<std::string> shared_env_key;
  std::optional<std::string> shared_env_path;

  static constexpr infra::RecordForm form{.name = "WorkspaceEnvStatus"};
  static void describe(auto& f, auto& r) {
    f.required("status", r.status);
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("revision", r.revision);
    f.required("env_path", r.env_path);
    f.required("python_path", r.python_path);
    f.required("python_version", r.python_version);
    f.nullable("runtime_mode", r.runtime_mode);
    f.nullable("runtime_env_kind", r.runtime_env_kind);
    f.nullable("shared_env_key", r.shared_env_key);
    f.nullable("shared_env_path", r.shared_env_path);
  }
};

WorkspaceEnvStatus workspace_status_from_active(std::string_view status, const WorkspaceRuntimePaths& paths,
                                                ActiveRuntimeState active);

// The interpreter of a healthy record that is not in a shared environment,
// with its canonical mode.
std::expected<std::optional<std::pair<std::string, std::string>>, std::string> resolve_workspace_python_runtime(
    const std::filesystem::path& workspace);

// "system-<12 hex digits>" of the system runtime's identity.
std::string system_runtime_revision(const ReadySystemPythonRuntime& runtime);

// The workspace's `active.json` pointing at the system runtime (replaced atomically).
std::expected<ActiveRuntimeState, std::string> write_workspace_active_runtime_state_from_system_runtime(
    const WorkspaceRuntimePaths& paths, std::string_view python_version, const std::vector<std::string>& dependencies,
    const ReadySystemPythonRuntime& runtime);

// What a workspace sync resolved to.
struct ResolvedSyncSpec {
  std::vector<std::string> direct_dependencies;
  std::vector<std::string> skill_dependencies;
  std::vector<std::string> combined_dependencies;
  std::string requirements_in;
  std::string requirements_txt;
};

struct RuntimeApplyReceipt {
  std::string status;
  std::string workspace_id;
  std::string workspace_path;
  std::string python_version;
  std::string revision;
  std::string env_path;
  std::string python_path;
  std::string manifest_path;
  std::string requirements_in_path;
  std::string requirements_txt_path;
  std::vector<std::string> combined_dependencies;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> runtime_mode;
  std::optional<std::string> runtime_env_kind;
  std::optional<std::string> shared_env_key;
  std::optional<std::string> shared_env_path;

  static constexpr infra::RecordForm form{.name = "RuntimeApplyReceipt"};
  static void describe(auto& f, auto& r) {
    f.required("status", r.status);
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("python_version", r.python_version);
    f.required("revision", r.revision);
    f.required("env_path", r.env_path);
    f.required("python_path", r.python_path);
    f.required("manifest_path", r.manifest_path);
    f.required("requirements_in_path", r.requirements_in_path);
    f.required("requirements_txt_path", r.requirements_txt_path);
    f.required("combined_dependencies", r.combined_dependencies);
    f.required("duration_ms", r.duration_ms);
    f.nullable("runtime_mode", r.runtime_mode);
    f.nullable("runtime_env_kind", r.runtime_env_kind);
    f.nullable("shared_env_key", r.shared_env_key);
    f.nullable("shared_env_path", r.shared_env_path);
  }
};

RuntimeApplyReceipt runtime_apply_receipt_from_system_runtime(const WorkspaceRuntimePaths& paths,
                                                              std::string_view python_version,
                                                              const ResolvedSyncSpec& spec,
                                                              const ReadySystemPythonRuntime& runtime,
                                                              std::uint64_t duration_ms);

// The ten-key snapshot (sorted keys, null for what is absent); an unhealthy
// record is frozen as it stands.
std::expected<infra::Json, std::string> freeze_workspace(const std::filesystem::path& workspace);

}  // namespace ostrel::runtime
