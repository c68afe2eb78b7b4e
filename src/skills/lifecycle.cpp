/*
 * Sweeps away folders left by interrupted skill operations and runs that sweep as part of
 * start-up. Each sweep pairs a folder with a test on its entries, and one shared walker does the
 * removing. Failures during the sweep are swallowed; only building the service or listing its
 * skills can make start-up fail.
 */
#include "skills/lifecycle.hpp"

#include <string>
#include <string_view>

#include "infra/files/user_data_paths.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// A folder with everything below it, or a link as a link; a plain file stays.
void remove_as_folder_tree(const fs::path& entry) {
  std::error_code ec;
  // Looks at the link itself, so a link to a folder loses only the link and the folder behind it
  // is kept.
  auto status = fs::symlink_status(entry, ec);
  if (ec) return;
  if (fs::is_symlink(status)) {
    fs::remove(entry, ec);
  } else if (fs::is_directory(status)) {
    fs::remove_all(entry, ec);
  }
}

template <class Wanted>
void remove_entries(const fs::path& folder, Wanted wanted) {
  std::error_code ec;
  // A folder that cannot be opened ends the loop at once. Removal uses its own error code, so one
  // stubborn entry does not stop the walk.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (wanted(*it)) remove_as_folder_tree(it->path());
  }
}

}  // namespace

void cleanup_activation_staging_dirs(const fs::path& folder) {
  remove_entries(folder, [](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // ".pdf.staging-1a" is taken; "pdf.staging-1a" stays, for want of the leading dot.
    return name.starts_with('.') &&
           (name.find(".staging-") != std::string::npos || name.find(".backup-") != std::string::npos);
  });
}

void remove_interrupted_skill_operation_leftovers() {
  // Each folder is looked up separately, so one that cannot be resolved does not keep the others
  // from being swept.
  if (auto temp = infra::app_temp_dir()) {
    remove_entries(*temp, [](const fs::directory_entry& entry) {
      const std::string name = entry.path().filename().string();
      return name.starts_with("ostrel_skill_package_") || name.starts_with("ostrel_skill_backup_");
    });
  }
  if (auto skills = infra::skills_dir()) cleanup_activation_staging_dirs(*skills);
  if (auto hub = infra::hub_skills_dir()) cleanup_activation_staging_dirs(*hub);
  if (auto repairs = infra::skill_package_repairs_dir()) {
    // A link counts when it leads to a folder; it is removed as a link.
    remove_entries(*repairs, [](const fs::directory_entry& entry) {
      std::error_code ec;
      return entry.is_directory(ec);
    });
  }
}

std::expected<SkillService, std::string> SkillLifecycleManager::initialize() {
  auto service = SkillService::from_app();
  if (!service) return service;
  // Runs only once the service exists, so a failed build leaves the leftovers untouched. The
  // listing below is made for its error alone; its result is dropped.
  remove_interrupted_skill_operation_leftovers();
  if (auto listed = service->list(SkillListFilter{.query = std::nullopt, .include_inactive = false, .source = std::nullopt});
      !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  return service;
}

}  // namespace ostrel::skills
