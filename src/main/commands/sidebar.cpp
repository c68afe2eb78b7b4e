// The sidebar's skill commands: thin adapters over the bodies in
// src/chat/sidebar/. All synchronous; none broadcasts.
#include "chat/sidebar/sidebar_skill_file_paths.hpp"
#include "chat/sidebar/sidebar_skill_files.hpp"
#include "chat/sidebar/sidebar_skill_packages.hpp"
#include "chat/sidebar/sidebar_skill_read.hpp"
#include "infra/records/record.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::main {

void register_sidebar_commands(CommandTable& table) {
  table.add("skill_files", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    return answer(chat::skill_files_impl(*service, name), [](const auto& tree) { return infra::write_json(tree); });
  });
  table.add("skill_read", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    OSTREL_TRY(relative_path, args.required<std::string>("relativePath"));
    return answer(chat::skill_read_impl(*service, name, relative_path),
                  [](const auto& preview) { return infra::write_json(preview); });
  });
  table.add("skill_open_file", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    OSTREL_TRY(relative_path, args.required<std::string>("relativePath"));
    return answer(chat::skill_open_file_impl(*service, *args.app().desktop, name, relative_path));
  });
  table.add("skill_export", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    return answer(chat::skill_export_impl(*service, name),
                  [](const auto& exported) { return infra::write_json(exported); });
  });
  table.add("skill_preview_package", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(package_path, args.required<std::string>("packagePath"));
    OSTREL_TRY(target_name, args.optional<std::string>("targetName"));
    return answer(chat::skill_preview_package_impl(*service, package_path, target_name),
                  [](const auto& preview) { return infra::write_json(preview); });
  });
  table.add("skill_repair_package", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(request, args.required<chat::SidebarRepairSkillPackageRequest>("request"));
    return answer(chat::skill_repair_package_impl(*service, request),
                  [](const auto& repaired) { return infra::write_json(repaired); });
  });
}

}  // namespace ostrel::main
