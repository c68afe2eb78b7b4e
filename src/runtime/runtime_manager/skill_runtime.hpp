#pragma once
// Skill runtimes: a skill's records in runtime/isolated/skill-<name> (what it
// was last synced with and which interpreter serves it, the shared system
// runtime's), their inspection and status, and the records handed to callers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/runtime_manager/system_python_runtime.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"

namespace ostrel::runtime {

struct SkillRuntimePaths {
  std::string workspace_id;  // "skill-<name>"
  std::filesystem::path workspace_path;  // runtime/isolated/skill-<name>
  std::string skill_name;                // trimmed
  std::filesystem::path state_root;
  std::filesystem::path locks_dir;
  std::filesystem::path active_path;
  std::filesystem::path manifest_path;
  std::filesystem::path requirements_in_path;
  std::filesystem::path requirements_txt_path;
};

// "SKILL_RUNTIME_NAME_REQUIRED" for a blank name; "SKILL_RUNTIME_NAME_INVALID:
// '<trimmed name>' contains unsupported characters" for anything but a-z,
// 0-9, "_" and "-". Creates `isolated` and the runtime's `locks`.
std::expected<SkillRuntimePaths, std::string> skill_runtime_paths(std::string_view skill_name);

struct SkillRuntimeState {
  std::string workspace_id;
  std::string workspace_path;
  std::string skill_name;
  std::string python_version;
  std::string revision;
  std::string env_path;
  std::string python_path;
  std::string synced_at;
  std::vector<std::string> synced_dependencies;

  static constexpr infra::RecordForm form{.name = "SkillRuntimeState", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("skill_name", r.skill_name);
    f.required("python_version", r.python_version);
    f.required("revision", r.revision);
    f.required("env_path", r.env_path);
    f.required("python_path", r.python_path);
    f.required("synced_at", r.synced_at);
    f.defaulted("synced_dependencies", r.synced_dependencies);
  }
};

struct SkillRuntimeManifestState {
  std::string workspace_id;
  std::string workspace_path;
  std::string skill_name;
  std::string python_version;
  std::vector<std::string> dependencies;
  std::string updated_at;

  static constexpr infra::RecordForm form{.name = "SkillRuntimeManifestState"};
  static void describe(auto& f, auto& r) {
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("skill_name", r.skill_name);
    f.required("python_version", r.python_version);
    f.required("dependencies", r.dependencies);
    f.required("updated_at", r.updated_at);
  }
};

// Missing paths and a failing `uv pip check` are the inspection's error; an
// unreadable `active.json` fails it.
std::expected<RuntimeInspection<SkillRuntimeState>, std::string> inspect_skill_runtime_state(
    const SkillRuntimePaths& paths);

struct SkillEnvStatus {
  std::string status;  // "ready", "stale", "missing" or "broken"
  std::string workspace_id;
  std::string workspace_path;
  std::string skill_name;
  std::string python_version;
  std::vector<std::string> dependencies;
  std::string state_root;
  bool env_ready = false;
  bool env_healthy = false;
  bool up_to_date = false;
  std::optional<std::string> env_error;
  std::optional<std::string> active_revision;
  std::optional<std::string> active_env_path;
  std::optional<std::string> active_python_path;
  std::optional<std::string> manifest_path;
  std::optional<std::string> requirements_in_path;
  std::optional<std::string> requirements_txt_path;

  infra::Json to_json() const;  // sorted keys, absent optionals left out
};

std::expected<SkillEnvStatus, std::string> skill_status(std::string_view skill_name, std::string_view python_version,
                                                        std::vector<std::string> dependencies);

// The interpreter of an up-to-date, healthy skill runtime.
std::expected<std::optional<std::string>, std::string> resolve_skill_python_path(
    std::string_view skill_name, std::string_view python_version, std::vector<std::string> dependencies);

// `manifest.json`, `requirements.in`, `requirements.txt`, each replaced atomically.
std::expected<void, std::string> write_skill_runtime_sync_spec(const SkillRuntimePaths& paths,
                                                               std::string_view python_version,
                                                               const std::vector<std::string>& dependencies,
                                                               std::string_view requirements_in,
                                                               std::string_view requirements_txt);

std::expected<SkillRuntimeState, std::string> write_skill_active_runtime_state_from_system_runtime(
    const SkillRuntimePaths& paths, std::string_view python_version, const std::vector<std::string>& dependencies,
    const ReadySystemPythonRuntime& runtime);

struct SkillRuntimeSyncPlan {
  std::string workspace_id;
  std::string workspace_path;
  std::string skill_name;
  std::string python_version;
  std::vector<std::string> dependencies;
  std::string requirements_in_preview;
  std::string requirements_txt_preview;

  infra::Json to_json() const;

  static constexpr infra::RecordForm form{.name = "SkillRuntimeSyncPlan"};
  static void describe(auto& f, auto& r) {
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("skill_name", r.skill_name);
    f.required("python_version", r.python_version);
    f.required("dependencies", r.dependencies);
    f.required("requirements_in_preview", r.requirements_in_preview);
    f.required("requirements_txt_preview", r.requirements_txt_preview);
  }
};

struct SkillRuntimeApplyReceipt {
  std::string status;
  std::string workspace_id;
  std::string workspace_path;
  std::string skill_name;
  std::string python_version;
  std::string revision;
  std::string env_path;
  std::string python_path;
  std::string manifest_path;
  std::string requirements_in_path;
  std::string requirements_txt_path;
  std::vector<std::string> dependencies;
  std::uint64_t duration_ms = 0;

  infra::Json to_json() const;

  static constexpr infra::RecordForm form{.name = "SkillRuntimeApplyReceipt"};
  static void describe(auto& f, auto& r) {
    f.required("status", r.status);
    f.required("workspace_id", r.workspace_id);
    f.required("workspace_path", r.workspace_path);
    f.required("skill_name", r.skill_name);
    f.required("python_version", r.python_version);
    f.required("revision", r.revision);
    f.required("env_path", r.env_path);
    f.required("python_path", r.python_path);
    f.required("manifest_path", r.manifest_path);
    f.required("requirements_in_path", r.requirements_in_path);
    f.required("requirements_txt_path", r.requirements_txt_path);
    f.required("dependencies", r.dependencies);
    f.required("duration_ms", r.duration_ms);
  }
};

SkillRuntimeApplyReceipt skill_runtime_apply_receipt_from_system_runtime(const SkillRuntimePaths& paths,
                                                                        std::string_view python_version,
                                                                        const std::vector<std::string>& dependencies,
                                                                        const ReadySystemPythonRuntime& runtime,
                                                                        std::uint64_t duration_ms);

}  // namespace ostrel::runtime
