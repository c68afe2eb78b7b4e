/*
 * Registers the command that looks up the details behind a source marker, using the session store
 * held by the ChatManager.
 */
#include "chat/chat_manager.hpp"
#include "evidence/source_reference_command.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

void register_evidence_commands(CommandTable& table) {
  // Reads the session's stored evidence on the main thread; answers null for a marker found nowhere.
  table.add("get_source_reference_detail", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.optional<std::string>("sessionId"));
    OSTREL_TRY(source_id, args.required<std::string>("sourceId"));
    OSTREL_TRY(request_id, args.optional<std::string>("requestId"));
    OSTREL_TRY(context_text, args.optional<std::string>("contextText"));
    // The body's result is turned straight into JSON without an error branch, so the errors this
    // command returns come from reading the state and arguments above.
    return IpcJson(infra::json_or_null(
        evidence::get_source_reference_detail_impl(*manager->sessions, session_id, source_id, request_id, context_text),
        infra::write_json<evidence::SourceReferenceDetail>));
  });
}

}  // namespace ostrel::main
