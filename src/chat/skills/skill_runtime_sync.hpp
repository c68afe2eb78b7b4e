#pragma once
// After a skill was created, updated or installed: the Python runtime the
// skill runs in brought in line with its manifest's runtime block, inside the
// same tool call. An `isolated_env` skill gets its own runtime on the shared
// system Python; any other skill's dependencies go into the session runtime.
// The sync is asked for like every managed-runtime change and nothing is
// written to a runtime before the answer.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/managed_runtime/managed_runtime.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_manifest.hpp"

namespace ostrel::chat {

struct SkillRuntimeSyncInputs {
  ChatApp& app;
  ChatManager& manager;
  std::string_view session_id;
  std::string_view request_id;
  std::string_view tool_call_id;
  std::string_view action;  // "create", "update" or "install"
  std::string_view skill_name;
  const skills::SkillManifestDocument* manifest = nullptr;  // as it stands after the change
};

// None without a manifest; otherwise the sync record ("not_required",
// "ready", "applied", or the declined approval's payload with the plan), or
// the first failing step's error text.
std::expected<std::optional<infra::Json>, std::string> maybe_sync_skill_runtime_after_mutation(
    const SkillRuntimeSyncInputs& inputs);

// The runtime manager's operations a sync uses, their records as JSON. Tests
// put in their own with ScopedSkillRuntimeOperations.
struct SkillRuntimeOperations {
  using Dependencies = std::vector<std::string>;
  std::function<std::expected<bool, std::string>(std::string_view version)> managed_python_available;
  std::function<std::expected<infra::Json, std::string>(std::string_view skill, std::string_view version,
                                                        const Dependencies&)>
      skill_status;
  std::function<std::expected<infra::Json, std::string>(std::string_view skill, std::string_view version,
                                                        const Dependencies&)>
      plan_skill_sync;
  std::function<std::expected<infra::Json, std::string>(std::string_view skill, std::string_view version,
                                                        const Dependencies&)>
      apply_skill_sync;
  std::function<std::expected<bool, std::string>(const std::filesystem::path& workspace, std::string_view version,
                                                 const Dependencies&)>
      workspace_satisfies_runtime_spec;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, const managed_runtime::SyncRequest&)> plan_sync;
  std::function<std::expected<bool, std::string>(const infra::Json& plan)> workspace_sync_plan_requires_package_install;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, const managed_runtime::SyncRequest&)> apply_sync;
};

// The runtime manager's own operations.
SkillRuntimeOperations default_skill_runtime_operations();

class ScopedSkillRuntimeOperations {
 public:
  explicit ScopedSkillRuntimeOperations(SkillRuntimeOperations operations);
  ~ScopedSkillRuntimeOperations();
  ScopedSkillRuntimeOperations(const ScopedSkillRuntimeOperations&) = delete;
  ScopedSkillRuntimeOperations& operator=(const ScopedSkillRuntimeOperations&) = delete;

 private:
  SkillRuntimeOperations previous_;
};

}  // namespace ostrel::chat
