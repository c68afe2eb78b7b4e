// The skill hub's commands: thin adapters over the bodies in src/hub/ and
// src/main/hub_skill_commands.hpp.
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "hub/hub_shared_resources.hpp"
#include "infra/records/record.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "main/control_plane_broadcast.hpp"
#include "main/hub_skill_commands.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::main {

namespace {

// What the control-plane broadcast after a store change needs.
chat::ChatApp hub_chat_app(const CommandArgs& args) {
  return chat::ChatApp{args.app().events, nullptr, nullptr, args.app().states.find<skills::SkillService>(),
                       control_plane_broadcaster(args.app())};
}

}  // namespace

void register_hub_commands(CommandTable& table) {
  // Downloads and extracts a package: on a task of its own, which waits
  // there while another install runs.
  table.add("install_hub_skill", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(skill_id, args.required<std::string>("skillId"));
    return answer(install_hub_skill_impl(hub_chat_app(args), *service, skill_id));
  });
  table.add("toggle_hub_skill", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(skill_name, args.required<std::string>("skillName"));
    OSTREL_TRY(enabled, args.required<bool>("enabled"));
    return answer(toggle_hub_skill_impl(*service, skill_name, enabled));
  });
  table.add("delete_hub_skill", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(skill_name, args.required<std::string>("skillName"));
    return answer(delete_hub_skill_impl(hub_chat_app(args), *service, *manager, skill_name));
  });
  // Reads up to 50 MiB: on a task of its own.
  table.add("prepare_shared_resource_upload_file", CommandMode::asynchronous,
            [](const CommandArgs& args) -> CommandResult {
              OSTREL_TRY(request, args.required<hub::PrepareSharedResourceUploadFileRequest>("request"));
              return answer(hub::prepare_shared_resource_upload_file_impl(request),
                            [](const auto& prepared) { return infra::write_json(prepared); });
            });
  table.add("stage_shared_skill_package", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(request, args.required<hub::StageSharedSkillPackageRequest>("request"));
    return answer(hub::stage_shared_skill_package_impl(request),
                  [](const auto& staged) { return infra::write_json(staged); });
  });
}

}  // namespace ostrel::main
