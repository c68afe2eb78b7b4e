#pragma once
// The sidebar's package actions on a skill: export a user skill as a package,
// and preview or repair a package file before it is installed. The user's
// package file is never changed; a repair writes a new copy. Errors of the
// skill service and registry pass unchanged.
#include <expected>
#include <optional>
#include <string>

#include "infra/records/record.hpp"
#include "skills/skill_package.hpp"
#include "skills/skill_package_repair.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::chat {

// The `request` of `skill_repair_package` (snake-case keys inside).
struct SidebarRepairSkillPackageRequest {
  std::string package_path;
  std::optional<std::string> target_name;

  static constexpr infra::RecordForm form{.name = "SidebarRepairSkillPackageRequest"};
  static void describe(auto& f, auto& r) {
    f.required("package_path", r.package_path);
    f.optional("target_name", r.target_name);
  }
};

// Six keys: skill, source, status, package_path, package_format, file_summary.
using SidebarExportedSkillPackage = skills::ExportedSkillPackage;
// The registry's repair result, key for key.
using SidebarSkillPackageRepairResult = skills::SkillPackageRepairResult;

std::expected<SidebarExportedSkillPackage, std::string> skill_export_impl(const skills::SkillService& service,
                                                                          const std::string& name);
std::expected<skills::SkillPackagePreview, std::string> skill_preview_package_impl(
    const skills::SkillService& service, const std::string& package_path,
    const std::optional<std::string>& target_name);
std::expected<SidebarSkillPackageRepairResult, std::string> skill_repair_package_impl(
    const skills::SkillService& service, const SidebarRepairSkillPackageRequest& request);

}  // namespace ostrel::chat
