// The sidebar's skill commands: thin adapters over the bodies in
// src/chat/sidebar/. All synchronous but the package install (it may build a
// Python runtime); none broadcasts.
#include "app/ok_answer.hpp"
#include "chat/chat_manager.hpp"
#include "chat/sidebar/sidebar_skill_actions.hpp"
#include "chat/sidebar/sidebar_skill_file_paths.hpp"
#include "chat/sidebar/sidebar_skill_files.hpp"
#include "chat/sidebar/sidebar_skill_install.hpp"
#include "chat/sidebar/sidebar_skill_packages.hpp"
#include "chat/sidebar/sidebar_skill_read.hpp"
#include "chat/sidebar/sidebar_skill_rows.hpp"
#include "infra/records/record.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::main {

// The handlers capture nothing and look their states up in `args` at each call, so registering the
// table needs no service or manager yet. Listing, enabling, modifying, deleting and installing
// take the chat manager besides the skill service; the commands that read files, export, preview
// or repair work from the service alone.
void register_sidebar_commands(CommandTable& table) {
  table.add("skill_list", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    // `answer` takes the body's result and a writer that turns the success value into JSON. The
    // commands below follow this shape, so a new one needs just its arguments, its body and a
    // writer.
    return answer(chat::skill_list_impl(*service, *manager),
                  [](const auto& response) { return infra::write_json(response); });
  });
  table.add("skill_set_enabled", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    // Required, so the caller states the wanted value; the command is not a toggle, and a call
    // without the flag is no request to disable.
    OSTREL_TRY(enabled, args.required<bool>("enabled"));
    return answer(chat::skill_set_enabled_impl(*service, *manager, name, enabled),
                  [](const auto& row) { return infra::write_json(row); });
  });
  table.add("skill_modify", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    // The patch is read as one typed record before the body runs, so a patch that cannot be read
    // changes nothing.
    OSTREL_TRY(patch, args.required<chat::SkillMetadataPatch>("patch"));
    return answer(chat::skill_modify_impl(*service, *manager, name, patch),
                  [](const auto& row) { return infra::write_json(row); });
  });
  table.add("skill_delete", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    // The body gives a bare bool, which goes out wrapped in an object: true becomes a record whose
    // `ok` is true.
    return answer(chat::skill_delete_impl(*service, *manager, name),
                  [](bool ok) { return infra::write_json(app::OkAnswer{.ok = ok}); });
  });
  table.add("skill_files", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    return answer(chat::skill_files_impl(*service, name), [](const auto& tree) { return infra::write_json(tree); });
  });
  table.add("skill_read", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    // The path is handed on exactly as received, beside the skill's name; this adapter does not
    // check it, so what it may point to is for the body to decide.
    OSTREL_TRY(relative_path, args.required<std::string>("relativePath"));
    return answer(chat::skill_read_impl(*service, name, relative_path),
                  [](const auto& preview) { return infra::write_json(preview); });
  });
  table.add("skill_open_file", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    OSTREL_TRY(relative_path, args.required<std::string>("relativePath"));
    // No writer is passed, unlike in the neighbouring commands, because there is no record to turn
    // into JSON. The desktop member is dereferenced for the call, so the application must have it
    // set before this command can run.
    return answer(chat::skill_open_file_impl(*service, *args.app().desktop, name, relative_path));
  });
  table.add("skill_export", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    // Export needs nothing but the skill's name; whatever the body reports about the result is
    // what the interface receives.
    return answer(chat::skill_export_impl(*service, name),
                  [](const auto& exported) { return infra::write_json(exported); });
  });
  table.add("skill_preview_package", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(package_path, args.required<std::string>("packagePath"));
    // Kept optional all the way into the body, which can therefore tell a call without a target
    // name from one that gives a name, even an empty one.
    OSTREL_TRY(target_name, args.optional<std::string>("targetName"));
    return answer(chat::skill_preview_package_impl(*service, package_path, target_name),
                  [](const auto& preview) { return infra::write_json(preview); });
  });
  table.add("skill_repair_package", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    // Repair and install each take one request record, unlike the preview with its separate
    // arguments, so a new option belongs in the record's type and not in this adapter.
    OSTREL_TRY(request, args.required<chat::SidebarRepairSkillPackageRequest>("request"));
    return answer(chat::skill_repair_package_impl(*service, request),
                  [](const auto& repaired) { return infra::write_json(repaired); });
  });
  table.add("skill_install_package", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request, args.required<chat::SidebarInstallSkillPackageRequest>("request"));
    // The body runs on the command's worker, so whatever it touches in the service and the manager
    // can be in use by a synchronous command at the same moment.
    return answer(chat::skill_install_package_impl(*service, *manager, request),
                  [](const auto& installed) { return infra::write_json(installed); });
  });
}

}  // namespace ostrel::main
