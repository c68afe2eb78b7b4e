#pragma once
// Start-up housekeeping of the skill store: what interrupted package, backup,
// activation and repair operations left behind.
#include <expected>
#include <filesystem>
#include <string>

#include "skills/skill_service.hpp"

namespace ostrel::skills {

// Removes, reporting nothing: folders of the application's temporary folder
// named "ostrel_skill_package_*" or "ostrel_skill_backup_*", the activation
// leftovers of the default skills folder and of the hub folder, and every
// folder of the package repair cache. Entries that cannot be read or removed
// are passed over.
void remove_interrupted_skill_operation_leftovers();

// Removes the entries of `folder` whose name starts with "." and holds
// ".staging-" or ".backup-" (hub activation's ".{name}.staging-{suffix}" and
// ".{name}.backup-{suffix}").
void cleanup_activation_staging_dirs(const std::filesystem::path& folder);

struct SkillLifecycleManager {
  // The start-up's skill step: the skill service built and scanned once, the
  // interrupted operations' leftovers removed, the enabled skills listed once.
  static std::expected<SkillService, std::string> initialize();
};

}  // namespace ostrel::skills
