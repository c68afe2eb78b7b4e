// The skill hub's commands: thin adapters over the bodies in src/hub/.
#include "hub/hub_shared_resources.hpp"
#include "infra/records/record.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

void register_hub_commands(CommandTable& table) {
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
