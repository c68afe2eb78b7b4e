#include "app/export_report_payloads.hpp"
#include "chat/chat_manager.hpp"
#include "export/export_command.hpp"
#include "infra/records/record.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

void register_export_commands(CommandTable& table) {
  // Writes files in the session folder: runs on a task of its own.
  table.add("export_report", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request, args.required<app::ExportReportRequest>("request"));
    return IpcJson(infra::write_json(chat_export::export_report_impl(*manager->sessions, request)));
  });
}

}  // namespace ostrel::main
