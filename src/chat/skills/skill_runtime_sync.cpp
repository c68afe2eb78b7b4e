#include "chat/skills/skill_runtime_sync.hpp"

#include <fmt/format.h>

#include <mutex>

#include "chat/managed_runtime/managed_runtime_approval.hpp"
#include "chat/skills/skill_runtime_proposals.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/skill_runtime.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/skill_sync.hpp"
#include "runtime/runtime_manager/workspace_sync_spec.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_load_response.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using Dependencies = std::vector<std::string>;

template <class Record>
std::expected<Json, std::string> record_json(std::expected<Record, std::string> record) {
  if (!record) return std::unexpected(std::move(record.error()));
  return record->to_json();
}

std::mutex operations_mutex;

SkillRuntimeOperations& current_operations() {
  static SkillRuntimeOperations operations = default_skill_runtime_operations();
  return operations;
}

SkillRuntimeOperations operations() {
  std::lock_guard lock(operations_mutex);
  return current_operations();
}

Dependencies trimmed_dependencies(const Dependencies& entries) {
  Dependencies kept;
  for (const std::string& entry : entries)
    if (auto trimmed = infra::trim_whitespace(entry); !trimmed.empty()) kept.emplace_back(trimmed);
  return kept;
}

std::vector<std::string> json_texts(const Json& record, const char* key) {
  std::vector<std::string> texts;
  if (const auto found = record.find(key); found != record.end() && found->is_array())
    for (const Json& item : *found)
      if (item.is_string()) texts.push_back(item.get<std::string>());
  return texts;
}

struct SyncTarget {
  const SkillRuntimeSyncInputs& inputs;
  std::filesystem::path workspace;
  std::string version;
  Dependencies dependencies;
  bool managed_python_ready = false;
  Json manifest;
};

// None to go on, or the gate's value.
std::expected<std::optional<Json>, std::string> ask(const SyncTarget& target, std::string key_suffix,
                                                    std::string question, Json proposal) {
  auto decision = request_managed_runtime_approval_if_needed(
      target.inputs.app, target.inputs.manager,
      {.session_id = target.inputs.session_id,
       .request_id = target.inputs.request_id,
       .tool_call_id = fmt::format("{}::{}::{}", target.inputs.tool_call_id, target.inputs.action, key_suffix),
       .tool_name = "skills",
       .target_folder = target.workspace,
       .action = target.inputs.action,
       .dependencies = target.dependencies,
       .question = std::move(question),
       .proposal = std::move(proposal),
       .managed_python_ready = target.managed_python_ready});
  if (!decision) return std::unexpected(std::move(decision.error()));
  return std::move(decision->declined);
}

std::expected<std::optional<Json>, std::string> sync_skill_target(const SkillRuntimeOperations& ops,
                                                                  const SyncTarget& target) {
  const std::string_view name = target.inputs.skill_name;
  auto status = ops.skill_status(name, target.version, target.dependencies);
  if (!status) return std::unexpected(std::move(status.error()));
  if (status->value("up_to_date", false))
    return Json{{"status", "ready"}, {"mode", "skill_system_python"}, {"manifest", target.manifest},
                {"skill_runtime", *status}};
  auto plan = ops.plan_skill_sync(name, target.version, target.dependencies);
  if (!plan) return std::unexpected(std::move(plan.error()));
  const std::string state_root = status->value("state_root", std::string());
  auto declined = ask(target, "skill-system-python",
                      fmt::format("Allow Ostrel to sync Python dependencies for skill '{}' into the system Python runtime?",
                                  name),
                      build_skill_system_python_runtime_proposal(name, target.version, target.dependencies, state_root));
  if (!declined) return std::unexpected(std::move(declined.error()));
  if (*declined) {
    Json value = std::move(**declined);
    if (value.is_object()) {
      value["mode"] = "skill_system_python";
      value["plan"] = *plan;
      value["skill_runtime"] = *status;
    }
    return value;
  }
  auto receipt = ops.apply_skill_sync(name, target.version, target.dependencies);
  if (!receipt) return std::unexpected(std::move(receipt.error()));
  if (auto trusted = persist_managed_runtime_trust_for_safe_scope(json_texts(*receipt, "dependencies")); !trusted)
    return std::unexpected(std::move(trusted.error()));
  return Json{{"status", "applied"}, {"mode", "skill_system_python"}, {"manifest", target.manifest},
              {"plan", *plan}, {"receipt", *receipt}};
}

std::expected<std::optional<Json>, std::string> sync_workspace_target(const SkillRuntimeOperations& ops,
                                                                      const SyncTarget& target) {
  if (target.dependencies.empty()) return Json{{"status", "not_required"}, {"manifest", target.manifest}};
  auto satisfied = ops.workspace_satisfies_runtime_spec(target.workspace, target.version, target.dependencies);
  if (!satisfied) return std::unexpected(std::move(satisfied.error()));
  if (*satisfied)
    return Json{{"status", "ready"}, {"mode", "workspace"}, {"manifest", target.manifest},
                {"dependencies", target.dependencies}};
  const managed_runtime::SyncRequest request{.workspace = target.workspace,
                                             .dependencies = {},
                                             .skill_dependencies = target.dependencies,
                                             .python_version = target.version};
  auto plan = ops.plan_sync(target.inputs.app, request);
  if (!plan) return std::unexpected(std::move(plan.error()));
  const std::string_view name = target.inputs.skill_name;
  Json proposal = build_workspace_skill_runtime_sync_proposal(name, target.version, target.dependencies);
  // Asked for its answer's errors; the approval gate makes its own decision.
  if (auto installs = ops.workspace_sync_plan_requires_package_install(*plan); !installs)
    return std::unexpected(std::move(installs.error()));
  auto declined = ask(target, "runtime",
                      fmt::format("Allow Ostrel to sync Python dependencies for skill '{}' in the current session runtime?",
                                  name),
                      std::move(proposal));
  if (!declined) return std::unexpected(std::move(declined.error()));
  if (*declined) {
    Json value = std::move(**declined);
    if (value.is_object()) value["plan"] = *plan;
    return value;
  }
  auto receipt = ops.apply_sync(target.inputs.app, request);
  if (!receipt) return std::unexpected(std::move(receipt.error()));
  if (auto trusted = persist_managed_runtime_trust_for_safe_scope(json_texts(*receipt, "combined_dependencies"));
      !trusted)
    return std::unexpected(std::move(trusted.error()));
  return Json{{"status", "applied"}, {"plan", *plan}, {"receipt", *receipt}};
}

}  // namespace

SkillRuntimeOperations default_skill_runtime_operations() {
  return {
      .managed_python_available = [](std::string_view version) { return runtime::managed_python_available(version); },
      .skill_status = [](std::string_view skill, std::string_view version,
                         const Dependencies& deps) { return record_json(runtime::skill_status(skill, version, deps)); },
      .plan_skill_sync = [](std::string_view skill, std::string_view version,
                            const Dependencies& deps) { return record_json(runtime::plan_skill_sync(skill, version, deps)); },
      .apply_skill_sync = [](std::string_view skill, std::string_view version,
                             const Dependencies& deps) { return record_json(runtime::apply_skill_sync(skill, version, deps)); },
      .workspace_satisfies_runtime_spec =
          [](const std::filesystem::path& workspace, std::string_view version, const Dependencies& deps) {
            return runtime::workspace_satisfies_runtime_spec(workspace, version, deps);
          },
      .plan_sync = managed_runtime::plan_sync,
      .workspace_sync_plan_requires_package_install = managed_runtime::workspace_sync_plan_requires_package_install,
      .apply_sync = managed_runtime::apply_sync,
  };
}

ScopedSkillRuntimeOperations::ScopedSkillRuntimeOperations(SkillRuntimeOperations operations) {
  std::lock_guard lock(operations_mutex);
  previous_ = std::exchange(current_operations(), std::move(operations));
}

ScopedSkillRuntimeOperations::~ScopedSkillRuntimeOperations() {
  std::lock_guard lock(operations_mutex);
  current_operations() = std::move(previous_);
}

std::expected<std::optional<Json>, std::string> maybe_sync_skill_runtime_after_mutation(
    const SkillRuntimeSyncInputs& inputs) {
  if (!inputs.manifest) return std::nullopt;
  auto workspace = runtime::resolve_workspace_dir(*inputs.manager.sessions, std::string(inputs.session_id));
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  const skills::SkillRuntimeManifest& block = inputs.manifest->runtime;
  std::string version(infra::trim_whitespace(block.python_version.value_or("")));
  if (version.empty()) version = "3.12";
  const SkillRuntimeOperations ops = operations();
  auto available = ops.managed_python_available(version);
  if (!available) return std::unexpected(std::move(available.error()));
  const SyncTarget target{.inputs = inputs,
                          .workspace = std::move(*workspace),
                          .version = std::move(version),
                          .dependencies = trimmed_dependencies(block.dependencies),
                          .managed_python_ready = *available,
                          .manifest = skills::skill_manifest_runtime_summary(*inputs.manifest)};
  return block.isolated_env ? sync_skill_target(ops, target) : sync_workspace_target(ops, target);
}

}  // namespace ostrel::chat
