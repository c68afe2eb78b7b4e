#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_manager.hpp"
#include "chat/custom_llm_endpoint.hpp"
#include "chat/session_deletion.hpp"
#include "chat/session_title_command.hpp"
#include "main/commands/command_records.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "runtime/folder_mounts.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_index.hpp"
#include "runtime/stored_chat_session.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::main {

using infra::IpcJson;
namespace {

std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

void register_stored_chat_commands(CommandTable& table) {
  // The listing is kept as JSON text until the index changes, and sent as it is.
  table.add_text("list_chat_sessions", CommandMode::synchronous,
                 [](const CommandArgs&) { return runtime::list_chat_sessions_impl(); });
  // Reads every session folder: kept off the main thread, in order on its
  // connection. Answers the listing's text of the reconciled index.
  table.add_text("reconcile_chat_sessions", CommandMode::in_order_on_worker,
                 [](const CommandArgs&) { return runtime::reconcile_chat_sessions_listing(); });
  table.add("get_chat_session", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
    return answer(runtime::get_chat_session_impl(session_id),
                  [](const std::optional<runtime::StoredChatSession>& chat) {
                    return infra::json_or_null(chat, runtime::stored_chat_session_to_json);
                  });
  });
  // Saves run one at a time on the main thread, so a save compares with the
  // stored revision and writes without another save in between. Every window
  // hears of the new revision (with the title and star, which a page showing
  // the chat takes at once), so pages showing the chat can read it again.
  table.add("save_chat_session", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request, args.required<SaveChatSessionArgument>("request"));
    auto saved = runtime::save_chat_session_impl(*manager->sessions, std::move(request.session));
    if (saved) {
      args.app().events.emit(runtime::chat_session_saved_event,
                             IpcJson{{"sessionId", saved->entry.id},
                                     {"revision", saved->revision},
                                     {"title", saved->entry.title},
                                     {"starred", saved->entry.starred}});
    }
    return answer(std::move(saved), runtime::saved_chat_session_to_json);
  });
  // Parameters: app (always available), state, request.
  table.add("sync_chat_history", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request, args.required<SyncChatHistoryArgument>("request"));
    return answer(runtime::sync_chat_history_impl(*manager->sessions, request.request));
  });
  // Both stop what the session started before deleting anything, waiting
  // for its turn to end: a task of their own.
  table.add("delete_chat_session", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
    return answer(chat::delete_chat_session_command(*manager, session_id));
  });
  table.add("delete_session_local_content", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
    return answer(chat::delete_session_local_content_command(*manager, session_id));
  });
  // Waits on the chat model: runs on a task of its own.
  table.add("generate_chat_session_title", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request, args.required<chat::GenerateSessionTitleRequest>("request"));
    return answer(chat::generate_chat_session_title_impl(*manager, request, args.stop_token()),
                  infra::write_json<chat::GenerateSessionTitleResponse>);
  });
}

void register_workspace_commands(CommandTable& table) {
  table.add("get_session_folder_mounts", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
    if (auto ok = runtime::validate_session_id(session_id); !ok) return answer(std::move(ok));
    return answer(runtime::get_session_folder_mounts_impl(*manager->sessions, session_id),
                  runtime::folder_mount_views_to_json);
  });
  table.add("set_session_folder_mounts", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
    OSTREL_TRY(keep_mount_ids, args.required<std::vector<std::string>>("keepMountIds"));
    return answer(runtime::set_session_folder_mounts_impl(*manager->sessions, session_id, keep_mount_ids),
                  runtime::folder_mount_views_to_json);
  });
  table.add("get_session_workspace_path", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.optional<std::string>("sessionId"));
    return answer(runtime::get_session_workspace_path_impl(*manager->sessions, session_id));
  });
}

void register_preference_commands(CommandTable& table) {
  table.add("get_user_preferences", CommandMode::synchronous,
            [](const CommandArgs&) { return answer(runtime::get_user_preferences_impl()); });
  table.add("set_user_name", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(name, args.required<std::string>("name"));
    return answer(runtime::set_user_name_impl(name));
  });
  table.add("set_ui_language", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(language, args.required<std::string>("language"));
    return answer(runtime::set_ui_language_impl(language));
  });
  // The key goes from the argument to the credential store only.
  table.add("save_custom_llm_endpoint", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(endpoint, args.optional<CustomLlmEndpointArgument>("endpoint"));
    OSTREL_TRY(api_key, args.optional<std::string>("customLlmApikey"));
    std::optional<runtime::CustomLlmEndpoint> chosen;
    if (endpoint) chosen = std::move(endpoint->endpoint);
    return answer(chat::save_custom_llm_endpoint_impl(*manager, std::move(chosen), as_view(api_key)));
  });
  table.add("get_custom_llm_key_source", CommandMode::synchronous,
            [](const CommandArgs&) {
              return answer(runtime::get_custom_llm_key_source_impl(),
                            [](const std::optional<std::string>& source) { return infra::json_or_null(source); });
            });
  // Stores the text only; registering the shortcut is not this command's work.
  table.add("save_global_shortcut", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(shortcut, args.optional<std::string>("shortcut"));
    return answer(runtime::save_global_shortcut_impl(as_view(shortcut)));
  });
}

}  // namespace

void register_session_commands(CommandTable& table) {
  register_stored_chat_commands(table);
  register_workspace_commands(table);
  register_preference_commands(table);
}

}  // namespace ostrel::main
