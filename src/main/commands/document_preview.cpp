#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "shell/document_preview/document_preview_sessions.hpp"

namespace ostrel::main {

void register_document_preview_commands(CommandTable& table) {
  // The preview page's descriptor of its document, read on the main thread.
  table.add("get_document_preview_descriptor", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<shell::DocumentPreviewState>("state"));
    OSTREL_TRY(document_id, args.required<std::string>("documentId"));
    return answer(shell::get_document_preview_descriptor_impl(*state, document_id), shell::descriptor_to_json);
  });
  // Opens a local preview's file with its default application; answers null.
  table.add("open_preview_source_document", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<shell::DocumentPreviewState>("state"));
    OSTREL_TRY(document_id, args.required<std::string>("documentId"));
    return answer(shell::open_preview_source_document_impl(*state, *args.app().desktop, document_id));
  });
}

}  // namespace ostrel::main
