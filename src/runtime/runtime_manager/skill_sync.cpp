#include "runtime/runtime_manager/skill_sync.hpp"

#include <chrono>

#include "infra/text/utf8.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/runtime_manager/counted_operation.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/skill_sync_spec.hpp"

namespace ostrel::runtime {

std::expected<SkillRuntimeSyncPlan, std::string> plan_skill_sync(std::string_view skill_name,
                                                                 std::string_view python_version,
                                                                 const std::vector<std::string>& dependencies) {
  RuntimeActivity activity;
  if (auto served = require_managed_python_version(python_version); !served) return std::unexpected(served.error());
  auto spec = resolve_skill_sync_spec(skill_name, python_version, dependencies);
  if (!spec) return std::unexpected(spec.error());
  return SkillRuntimeSyncPlan{.workspace_id = spec->paths.workspace_id,
                              .workspace_path = infra::path_text(spec->paths.workspace_path),
                              .skill_name = spec->paths.skill_name,
                              .python_version = std::string(python_version),
                              .dependencies = std::move(spec->dependencies),
                              .requirements_in_preview = std::move(spec->requirements_in),
                              .requirements_txt_preview = std::move(spec->requirements_txt)};
}

SkillRuntimeApplyReceipt skill_runtime_apply_receipt_from_status(const SkillEnvStatus& status,
                                                                 std::uint64_t duration_ms) {
  return {.status = "ready",
          .workspace_id = status.workspace_id,
          .workspace_path = status.workspace_path,
          .skill_name = status.skill_name,
          .python_version = status.python_version,
          .revision = status.active_revision.value_or(""),
          .env_path = status.active_env_path.value_or(""),
          .python_path = status.active_python_path.value_or(""),
          .manifest_path = status.manifest_path.value_or(""),
          .requirements_in_path = status.requirements_in_path.value_or(""),
          .requirements_txt_path = status.requirements_txt_path.value_or(""),
          .dependencies = status.dependencies,
          .duration_ms = duration_ms};
}

std::expected<SkillRuntimeApplyReceipt, std::string> apply_skill_sync(std::string_view skill_name,
                                                                      std::string_view python_version,
                                                                      const std::vector<std::string>& dependencies) {
  return run_counted_operation([&]() -> std::expected<FinishedOperation<SkillRuntimeApplyReceipt>, std::string> {
    const auto start = std::chrono::steady_clock::now();
    if (auto served = require_managed_python_version(python_version); !served)
      return std::unexpected(served.error());
    auto status = skill_status(skill_name, python_version, dependencies);
    if (!status) return std::unexpected(status.error());
    if (status->up_to_date)
      return FinishedOperation<SkillRuntimeApplyReceipt>{
          skill_runtime_apply_receipt_from_status(*status, elapsed_ms(start)), "skill_sync_ready"};

    auto spec = resolve_skill_sync_spec(skill_name, python_version, dependencies);
    if (!spec) return std::unexpected(spec.error());
    const auto packages = canonicalize_package_names(spec->dependencies);
    auto ready = ensure_system_python_runtime_for_packages(spec->paths.workspace_path, packages, "skill_apply_sync");
    if (!ready) return std::unexpected(ready.error());
    if (auto written = write_skill_runtime_sync_spec(spec->paths, python_version, spec->dependencies,
                                                     spec->requirements_in, spec->requirements_txt);
        !written)
      return std::unexpected(written.error());
    if (auto active =
            write_skill_active_runtime_state_from_system_runtime(spec->paths, python_version, spec->dependencies, *ready);
        !active)
      return std::unexpected(active.error());
    return FinishedOperation<SkillRuntimeApplyReceipt>{
        skill_runtime_apply_receipt_from_system_runtime(spec->paths, python_version, spec->dependencies, *ready,
                                                        elapsed_ms(start)),
        "skill_apply_sync"};
  });
}

}  // namespace ostrel::runtime
