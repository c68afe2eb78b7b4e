#pragma once
// Syncing a skill's own runtime onto the shared system Python: the plan that
// records nothing (the current declaration replaces the old one), and the
// apply that answers at once from the status when the runtime is up to date,
// else ensures the shared runtime and records the skill's spec and active
// state. Both count as runtime activities; the apply schedules the janitor.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime_manager/skill_runtime.hpp"

namespace ostrel::runtime {

std::expected<SkillRuntimeSyncPlan, std::string> plan_skill_sync(std::string_view skill_name,
                                                                 std::string_view python_version,
                                                                 const std::vector<std::string>& dependencies);

std::expected<SkillRuntimeApplyReceipt, std::string> apply_skill_sync(std::string_view skill_name,
                                                                      std::string_view python_version,
                                                                      const std::vector<std::string>& dependencies);

// The receipt of an up-to-date runtime, from its status; absent paths are "".
SkillRuntimeApplyReceipt skill_runtime_apply_receipt_from_status(const SkillEnvStatus& status,
                                                                 std::uint64_t duration_ms);

}  // namespace ostrel::runtime
