/*
 * Cleans the input of each package action and then passes it on, to the skill service for an
 * export and to a manager obtained from that service for a preview or a repair. The first step
 * that fails ends the call with its own error text. An export name must pass the full name rule,
 * while a package path is only trimmed and checked for emptiness.
 */
#include "chat/sidebar/sidebar_skill_packages.hpp"

#include "chat/sidebar/sidebar_skill_name.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

std::expected<std::string, std::string> package_path_given(const std::string& path) {
  std::string trimmed(infra::trim_whitespace(path));
  if (trimmed.empty()) return std::unexpected(std::string("package path must not be empty"));
  return trimmed;
}

}  // namespace

std::expected<SidebarExportedSkillPackage, std::string> skill_export_impl(const skills::SkillService& service,
                                                                          const std::string& name) {
  auto checked = sidebar_skill_name(name);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return service.export_skill(*checked);
}

std::expected<skills::SkillPackagePreview, std::string> skill_preview_package_impl(
    const skills::SkillService& service, const std::string& package_path,
    const std::optional<std::string>& target_name) {
  auto path = package_path_given(package_path);
  if (!path) return std::unexpected(std::move(path.error()));
  // Fetched only once the path has passed, so a blank path is reported even if no manager can be
  // had.
  auto manager = service.manager_clone();
  if (!manager) return std::unexpected(std::move(manager.error()));
  return manager->preview_skill_package(*path, target_name);
}

std::expected<SidebarSkillPackageRepairResult, std::string> skill_repair_package_impl(
    const skills::SkillService& service, const SidebarRepairSkillPackageRequest& request) {
  auto path = package_path_given(request.package_path);
  if (!path) return std::unexpected(std::move(path.error()));
  auto manager = service.manager_clone();
  if (!manager) return std::unexpected(std::move(manager.error()));
  return manager->repair_skill_package(*path, request.target_name);
}

}  // namespace ostrel::chat
