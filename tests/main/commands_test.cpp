// The application's commands as the interface reaches them: names and modes,
// argument errors with their exact texts, and one real path per group.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "infra/text/json.hpp"

namespace ostrel::test {

using infra::IpcJson;
namespace {

namespace fs = std::filesystem;
using shell::CommandMode;

// Short names for the three modes, so that each row of the table below fits on one line. Of the
// three, kInOrderOnWorker has a single user there, reconcile_chat_sessions.
constexpr CommandMode kSync = CommandMode::synchronous;
constexpr CommandMode kAsync = CommandMode::asynchronous;
constexpr CommandMode kInOrderOnWorker = CommandMode::in_order_on_worker;

// Every command whose body exists, with the mode the interface relies on.
const std::map<std::string, CommandMode>& expected_commands() {
  // Built on the first call and kept until the process ends, so the returned reference stays valid
  // in every test. A std::map iterates in key order, and the app paths test relies on that for its
  // sorted list of names. A name written twice would be dropped silently, with the first mode
  // kept, so look for an existing row before adding one. A new command needs its row here or the
  // size comparison below fails.
  static const std::map<std::string, CommandMode> commands = {
      {"get_app_paths", kSync},
      {"skill_info", kSync},
      {"skill_focus", kSync},
      {"skill_files", kSync},
      {"skill_open_file", kSync},
      {"skill_read", kSync},
      {"skill_export", kSync},
      {"skill_list", kSync},
      {"skill_set_enabled", kSync},
      {"skill_modify", kSync},
      {"skill_delete", kSync},
      {"skill_install_package", kAsync},
      {"get_control_plane_snapshot", kAsync},
      {"skill_preview_package", kSync},
      {"skill_repair_package", kSync},
      {"install_hub_skill", kAsync},
      {"toggle_hub_skill", kAsync},
      {"delete_hub_skill", kAsync},
      {"prepare_shared_resource_upload_file", kAsync},
      {"stage_shared_skill_package", kSync},
      {"skill_load", kAsync},
      {"get_log_profile", kSync},
      {"set_log_profile", kSync},
      {"log_client_warn_event", kSync},
      {"set_telemetry_user_context", kSync},
      {"track_ui_event", kSync},
      {"clear_telemetry_user_context", kSync},
      {"get_telemetry_device_id", kSync},
      {"sync_remote_config", kSync},
      {"get_remote_config_chat_models", kSync},
      {"get_usage_quota", kSync},
      {"get_current_auth_env", kSync},
      {"get_env_config", kSync},
      {"set_auth_env", kSync},
      {"list_chat_sessions", kSync},
      {"reconcile_chat_sessions", kInOrderOnWorker},
      {"get_chat_session", kSync},
      {"get_session_folder_mounts", kSync},
      {"set_session_folder_mounts", kSync},
      {"get_session_workspace_path", kSync},
      {"get_user_preferences", kSync},
      {"set_user_name", kSync},
      {"set_ui_language", kSync},
      {"save_global_shortcut", kSync},
      {"save_chat_session", kSync},
      {"sync_chat_history", kSync},
      {"save_custom_llm_endpoint", kSync},
      {"get_custom_llm_key_source", kSync},
      {"read_file_content", kSync},
      {"read_local_image_preview", kSync},
      {"open_file_in_default_app", kSync},
      {"reveal_path_in_file_manager", kSync},
      {"open_workspace_folder", kSync},
      {"get_session_image_assets", kSync},
      {"get_session_outputs_summary", kAsync},
      {"list_session_output_files", kAsync},
      {"read_session_output_thumbnail_preview", kAsync},
      {"save_pasted_images", kSync},
      {"begin_file_upload", kSync},
      {"append_file_upload", kSync},
      {"finish_file_upload", kSync},
      {"cancel_file_upload", kSync},
      {"force_unminimize_window", kSync},
      {"load_interface_credentials", kAsync},
      {"store_interface_credential", kAsync},
      {"clear_interface_credentials", kAsync},
      {"delete_chat_session", kAsync},
      {"delete_session_local_content", kAsync},
      {"generate_chat_session_title", kAsync},
      {"pick_chat_files", kAsync},
      {"pick_chat_folders", kAsync},
      {"pick_skill_package", kAsync},
      {"pick_and_add_session_folder_mounts", kAsync},
      {"take_pending_deep_link_urls", kSync},
      {"start_update_check", kSync},
      {"get_update_state", kSync},
      {"retry_update_download", kSync},
      {"cancel_failed_update", kSync},
      {"apply_ready_update", kSync},
      {"fetch_custom_llm_models", kAsync},
      {"start_chat", kAsync},
      {"stop_chat", kSync},
      {"get_running_requests", kSync},
      {"get_running_request_progress", kSync},
      {"submit_ask_response", kAsync},
      {"submit_approval_response", kAsync},
      {"sidebar_save_global_rules", kSync},
      {"sidebar_get_memory_overview", kSync},
      {"get_source_reference_detail", kSync},
      {"sidebar_list_memory_items", kSync},
      {"sidebar_set_semantic_memory_enabled", kAsync},
      {"sidebar_clear_semantic_memory", kSync},
      {"sidebar_rebuild_semantic_memory", kAsync},
      {"sidebar_fetch_mcp_server_name", kAsync},
      {"sidebar_set_mcp_server_enabled", kAsync},
      {"sidebar_list_mcp_servers", kSync},
      {"sidebar_list_mcp_tools", kSync},
      {"sidebar_delete_mcp_server", kSync},
      {"sidebar_refresh_mcp_servers", kAsync},
      {"sidebar_install_mcp_server", kAsync},
      {"sidebar_refresh_credential_provider_mcp_servers", kAsync},
      {"sync_quillop_api_key", kSync},
      {"sync_quillop_access_key", kSync},
      {"start_oauth_loopback_login", kAsync},
      {"cancel_oauth_loopback_login", kAsync},
      {"exchange_oauth_code", kAsync},
      {"refresh_oauth_token", kAsync},
      {"get_document_preview_descriptor", kSync},
      {"open_document_preview", kAsync},
      {"open_remote_document_preview", kAsync},
      {"open_preview_source_document", kSync},
      {"get_document_preview_sheet", kAsync},
      {"export_report", kAsync},
      {"scheduler_create_task", kSync},
      {"scheduler_update_task", kSync},
      {"scheduler_set_enabled", kSync},
      {"scheduler_delete_task", kSync},
      {"scheduler_list_tasks", kSync},
      {"scheduler_run_now", kSync},
      {"scheduler_list_pending_triggers", kSync},
      {"scheduler_try_create_from_chat", kSync},
      {"scheduler_ack_trigger", kSync},
      {"scheduler_mark_run_started", kSync},
      {"scheduler_finish_run", kSync},
  };
  return commands;
}

// Compares the table with the expected list in both directions: the loop finds absent names and
// wrong modes, the size check finds extra names. Only the table is read, so no harness, home or
// dispatcher is needed and no command runs.
TEST(CommandTable, HoldsEveryCommandWithABodyInItsMode) {
  auto table = main::build_command_table();
  for (const auto& [name, mode] : expected_commands()) {
    const auto* spec = table.find(name);
    // Has to be an ASSERT because the next line dereferences spec. The first absent name therefore
    // ends the test, while wrong modes are only EXPECTed and are all reported in one run.
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->mode, mode) << name;
  }
  // Nothing beyond them (every expected name is present, so equal sizes mean no stray name).
  EXPECT_EQ(table.size(), expected_commands().size());
  // The skill commands come with the skill service.
  EXPECT_TRUE(table.contains("skill_info") && table.contains("skill_focus"));
}

// One call that must be refused: the command, the arguments as the interface would send them, and
// the complete error text. The text is compared for equality, so a change of wording in the
// dispatcher shows up here.
struct ArgumentCase {
  const char* command;
  IpcJson args;
  std::string error;
};

// Builds the outer text that a refused argument gets. For example, key name, command set_user_name
// and reason "invalid type: null, expected a string" give "invalid args `name` for command
// `set_user_name`: invalid type: null, expected a string".
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// An absent key is reported inside the same outer text, so command and key appear twice. For url
// and sidebar_fetch_mcp_server_name the result is "invalid args `url` for command
// `sidebar_fetch_mcp_server_name`: command sidebar_fetch_mcp_server_name missing required key
// url".
std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}

// Runs the rows one after another and compares each error text in full, then checks that the
// region and the home are as they were at the start. To cover another argument, add a row; the
// loop needs no change.
TEST(CommandArguments, FailWithTheDispatcherTextsBeforeTheBodyRuns) {
  // A braced list of pairs becomes a JSON object, so a JSON array has to be spelled with
  // IpcJson::array. Top-level keys are camelCase, which is why session_id counts as an absent
  // sessionId. Keys inside a record follow that record's own spelling: session_id in
  // sync_chat_history, but mimeType in save_pasted_images. A required string sent as null is
  // present with the wrong type, not absent, and so gets the other text.
  const std::vector<ArgumentCase> cases = {
      // stored chats and workspace
      {"get_chat_session", IpcJson::object(), missing("sessionId", "get_chat_session")},
      {"get_chat_session", {{"session_id", "a"}}, missing("sessionId", "get_chat_session")},
      {"get_session_folder_mounts", {{"sessionId", nullptr}},
       invalid("sessionId", "get_session_folder_mounts", "invalid type: null, expected a string")},
      // the first bad input in parameter order is the one reported
      {"set_session_folder_mounts", {{"keepMountIds", 3}}, missing("sessionId", "set_session_folder_mounts")},
      {"set_session_folder_mounts", {{"sessionId", "s"}, {"keepMountIds", "m1"}},
       invalid("keepMountIds", "set_session_folder_mounts", "invalid type: string \"m1\", expected a sequence")},
      {"get_session_workspace_path", {{"sessionId", 7}},
       invalid("sessionId", "get_session_workspace_path", "invalid type: integer `7`, expected a string")},
      {"delete_chat_session", IpcJson::object(), missing("sessionId", "delete_chat_session")},
      // evidence
      {"get_source_reference_detail", {{"sessionId", "s"}, {"requestId", "r"}},
       missing("sourceId", "get_source_reference_detail")},
      {"get_source_reference_detail", {{"sourceId", 1}},
       invalid("sourceId", "get_source_reference_detail", "invalid type: integer `1`, expected a string")},
      {"get_source_reference_detail", {{"sourceId", "S1"}, {"contextText", 2}},
       invalid("contextText", "get_source_reference_detail", "invalid type: integer `2`, expected a string")},
      {"generate_chat_session_title", {{"request", {{"sessionId", "s1"}, {"content", "hi"}}}},
       invalid("request", "generate_chat_session_title", "missing field `session_id`")},
      {"generate_chat_session_title",
       {{"request", {{"session_id", "s1"}, {"content", "hi"}, {"attachments", IpcJson::array({IpcJson{{"mime_type", "a"}}})}}}},
       invalid("request", "generate_chat_session_title", "missing field `name`")},
      {"delete_session_local_content", {{"sessionId", true}},
       invalid("sessionId", "delete_session_local_content", "invalid type: boolean `true`, expected a string")},
      // records keep their own keys and may come in positional form
      {"save_chat_session", {{"request", IpcJson::object()}},
       invalid("request", "save_chat_session", "missing field `session`")},
      {"save_chat_session", {{"request", "s1"}},
       invalid("request", "save_chat_session",
               "invalid type: string \"s1\", expected struct SaveChatSessionRequest")},
      {"sync_chat_history", {{"request", {{"sessionId", "s1"}, {"messages", IpcJson::array()}}}},
       invalid("request", "sync_chat_history", "missing field `session_id`")},
      {"sync_chat_history", {{"request", IpcJson::array({"s1", nullptr})}},
       invalid("request", "sync_chat_history",
               "invalid length 2, expected struct SyncChatHistoryRequest with 3 elements")},
      {"sync_chat_history",
       {{"request", {{"session_id", "s1"}, {"messages", IpcJson::array({IpcJson{{"role", "user"}}})}}}},
       invalid("request", "sync_chat_history", "missing field `content`")},
      {"save_custom_llm_endpoint", {{"endpoint", {{"baseUrl", "http://127.0.0.1:1"}}}},
       invalid("endpoint", "save_custom_llm_endpoint", "missing field `base_url`")},
      {"fetch_custom_llm_models", {{"apiKey", "k"}}, missing("baseUrl", "fetch_custom_llm_models")},
      {"sidebar_fetch_mcp_server_name", {{"bearerToken", "t"}}, missing("url", "sidebar_fetch_mcp_server_name")},
      {"sidebar_set_mcp_server_enabled", {{"name", "web"}}, missing("enabled", "sidebar_set_mcp_server_enabled")},
      {"sidebar_delete_mcp_server", {{"name", 7}},
       invalid("name", "sidebar_delete_mcp_server", "invalid type: integer `7`, expected a string")},
      {"sidebar_set_mcp_server_enabled", {{"name", 3}, {"enabled", true}},
       invalid("name", "sidebar_set_mcp_server_enabled", "invalid type: integer `3`, expected a string")},
      {"sidebar_fetch_mcp_server_name", {{"url", "http://127.0.0.1:1/mcp"}, {"bearerToken", 5}},
       invalid("bearerToken", "sidebar_fetch_mcp_server_name", "invalid type: integer `5`, expected a string")},
      {"fetch_custom_llm_models", {{"baseUrl", "http://127.0.0.1:1"}, {"apiKey", nullptr}},
       invalid("apiKey", "fetch_custom_llm_models", "invalid type: null, expected a string")},
      {"save_custom_llm_endpoint", {{"endpoint", nullptr}, {"customLlmApikey", 5}},
       invalid("customLlmApikey", "save_custom_llm_endpoint", "invalid type: integer `5`, expected a string")},
      {"save_pasted_images", IpcJson::object(), missing("images", "save_pasted_images")},
      {"save_pasted_images",
       {{"images", IpcJson::array({IpcJson{{"mime_type", "image/png"}, {"dataBase64", "QQ=="}}})}},
       invalid("images", "save_pasted_images", "missing field `mimeType`")},
      {"save_pasted_images", {{"images", IpcJson::array({IpcJson{{"mimeType", "image/png"}, {"dataBase64", 1}}})}},
       invalid("images", "save_pasted_images", "invalid type: integer `1`, expected a string")},
      // local files and pickers
      {"read_file_content", {{"base_dir", "/"}}, missing("path", "read_file_content")},
      {"read_file_content", {{"path", "a.txt"}, {"baseDirs", "/tmp"}},
       invalid("baseDirs", "read_file_content", "invalid type: string \"/tmp\", expected a sequence")},
      {"open_file_in_default_app", {{"path", "a.txt"}, {"baseRefs", IpcJson::array({1})}},
       invalid("baseRefs", "open_file_in_default_app", "invalid type: integer `1`, expected a string")},
      {"reveal_path_in_file_manager", {{"path", "a.txt"}, {"sessionId", 3}},
       invalid("sessionId", "reveal_path_in_file_manager", "invalid type: integer `3`, expected a string")},
      {"read_local_image_preview", {{"path", nullptr}},
       invalid("path", "read_local_image_preview", "invalid type: null, expected a string")},
      {"open_workspace_folder", {{"sessionId", IpcJson::array()}},
       invalid("sessionId", "open_workspace_folder", "invalid type: sequence, expected a string")},
      {"get_session_image_assets", IpcJson::object(), missing("sessionId", "get_session_image_assets")},
      {"get_session_outputs_summary", {{"force", "yes"}},
       invalid("force", "get_session_outputs_summary", "invalid type: string \"yes\", expected a boolean")},
      {"list_session_output_files", {{"force", 1}},
       invalid("force", "list_session_output_files", "invalid type: integer `1`, expected a boolean")},
      {"read_session_output_thumbnail_preview", {{"sessionId", "s1"}},
       missing("path", "read_session_output_thumbnail_preview")},
      {"pick_and_add_session_folder_mounts", {{"session_id", "s1"}},
       missing("sessionId", "pick_and_add_session_folder_mounts")},
      // preferences
      {"set_user_name", {{"name", nullptr}}, invalid("name", "set_user_name", "invalid type: null, expected a string")},
      {"set_ui_language", {{"ui_language", "en"}}, missing("language", "set_ui_language")},
      {"save_global_shortcut", {{"shortcut", 1}},
       invalid("shortcut", "save_global_shortcut", "invalid type: integer `1`, expected a string")},
      // logging and telemetry
      {"set_log_profile", {{"profile", "debug"}, {"ttlMinutes", -1}},
       invalid("ttlMinutes", "set_log_profile", "invalid value: -1, expected an unsigned integer in range")},
      {"set_log_profile", {{"profile", "debug"}, {"ttlMinutes", 1.5}},
       invalid("ttlMinutes", "set_log_profile", "invalid type: floating point `1.5`, expected an integer")},
      {"log_client_warn_event",
       {{"eventName", "chat.markdown.mermaid.render_failed"}, {"fields", IpcJson::array({1, 2})}},
       invalid("fields", "log_client_warn_event", "invalid type: sequence, expected a map")},
      {"log_client_warn_event", {{"eventName", "chat.markdown.mermaid.render_failed"}},
       missing("fields", "log_client_warn_event")},
      {"track_ui_event", {{"eventName", "ui.page_view"}, {"properties", nullptr}},
       invalid("properties", "track_ui_event", "invalid type: null, expected a map")},
      {"set_telemetry_user_context", {{"accountId", "a"}, {"emitAuthenticatedEvent", "yes"}},
       invalid("emitAuthenticatedEvent", "set_telemetry_user_context",
               "invalid type: string \"yes\", expected a boolean")},
      // remote configuration and regions
      {"sync_remote_config", {{"config", nullptr}}, invalid("config", "sync_remote_config",
                                                           "invalid type: null, expected struct RequestProfile")},
      {"get_env_config", {{"authEnv", "us"}}, missing("env", "get_env_config")},
      {"set_auth_env", {{"env", nullptr}}, invalid("env", "set_auth_env", "invalid type: null, expected a string")},
  };
  // One harness serves all the rows, so anything a row changed would still be there for the checks
  // after the loop.
  CommandHarness harness;
  for (const auto& c : cases) {
    auto result = harness.call(c.command, c.args);
    // Reading error() from a result that holds a value is undefined, so the test must stop here if
    // a call succeeds. Several rows share a command, and the printed arguments tell which row
    // failed.
    ASSERT_FALSE(result) << c.command << " " << c.args.dump();
    EXPECT_EQ(result.error(), c.error) << c.command << " " << c.args.dump();
  }
  // Nothing was changed by the refused calls.
  EXPECT_EQ(harness.value("get_current_auth_env"), "us");
  // Neither the refused calls nor the region query just above may create this file in the fresh
  // home.
  EXPECT_FALSE(fs::exists(harness.home.path() / ".ostrel" / "config.json"));
}

// The call has two faults at once: no ChatManager is managed and sessionId is absent. The error
// names the state, which shows that the state parameter is resolved first and the argument is not
// looked at when that fails.
TEST(CommandArguments, AManagedStateIsTakenInItsPlaceBeforeTheArguments) {
  CommandHarness harness(/*manage_chat_manager=*/false);
  // The empty object is deliberate. With a valid sessionId the test could not tell which of the
  // two is checked first.
  auto result = harness.call("get_session_folder_mounts", IpcJson::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "state not managed for key `state` on command `get_session_folder_mounts`: the application did not "
            "register it");
}

// Follows one session from nothing to deletion: an empty list, a lookup of an unknown id, the
// workspace query that brings s1 into being, a reconcile, and then two deletions. The steps depend
// on each other, since the delete can only name a folder that the workspace query made.
TEST(SessionCommands, StoredChatsListGetAndDelete) {
  CommandHarness harness;
  EXPECT_EQ(harness.value("list_chat_sessions"), IpcJson::array());
  // An unknown id is not an error: the answer is null, and value() would have reported a failure
  // had the call been refused.
  EXPECT_EQ(harness.value("get_chat_session", {{"sessionId", "nope"}}), IpcJson());

  // A session exists once its state was built.
  auto workspace = harness.value("get_session_workspace_path", {{"sessionId", "s1"}});
  // get<std::string>() throws on a value that is not a string, so the type is asserted before the
  // path is used.
  ASSERT_TRUE(workspace.is_string());
  EXPECT_TRUE(fs::is_directory(workspace.get<std::string>()));
  // A null sessionId is accepted here and answers the root of the user data. The argument cases
  // show that a number in the same place is refused.
  EXPECT_EQ(harness.value("get_session_workspace_path", {{"sessionId", nullptr}}),
            harness.home.user_data_root().string());

  // This command has the in-order worker mode, but call() blocks on the future until the answer is
  // there, so the deletion below cannot start before it has answered. Only the answer's type is
  // checked, not its entries.
  auto reconciled = harness.value("reconcile_chat_sessions");
  EXPECT_TRUE(reconciled.is_array());

  // The answer lists the paths that were deleted. It must hold exactly one, the same text that the
  // workspace query gave, and that folder must be gone by the time the answer arrives.
  auto removed = harness.value("delete_chat_session", {{"sessionId", "s1"}});
  ASSERT_TRUE(removed.is_array());
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], workspace);
  EXPECT_FALSE(fs::exists(workspace.get<std::string>()));
  // Once the session is deleted nothing local is left, and asking again gives an empty list
  // instead of an error.
  EXPECT_EQ(harness.value("delete_session_local_content", {{"sessionId", "s1"}}), IpcJson::array());
}

// Saves a chat, reads it back whole and as a list row, then writes its history as a text file.
// Both request records are sent in named and in positional form, since either may arrive.
TEST(SessionCommands, SaveAndSyncTakeTheirRequestRecords) {
  CommandHarness harness;
  // The record carries no revision, as for a chat that was never stored, so the first save has to
  // number it 1.
  IpcJson chat = {{"id", "s2"},
                  {"title", "Trip"},
                  {"createdAt", 1000},
                  {"updatedAt", 2000},
                  {"messages", IpcJson::array({IpcJson{{"id", "m1"}, {"role", "user"}, {"content", "hi"}}})}};
  // The extra key beside session is there to show that fields the request does not know are
  // ignored, not refused.
  auto saved = harness.value("save_chat_session", {{"request", {{"session", chat}, {"unknown", 1}}}});
  // The row that the list shows for this chat. messageCount is 1 because one message was sent, and
  // starred is false although the record did not mention it.
  IpcJson entry = {{"id", "s2"}, {"title", "Trip"}, {"createdAt", 1000}, {"updatedAt", 2000}, {"messageCount", 1},
                   {"starred", false}};
  // The answer to a save is the list row plus two fields: revision 1 for the first save, and
  // merged false because there was no other copy to combine with. The list itself carries neither,
  // as the comparison with the plain entry below shows.
  IpcJson answered = entry;
  answered["revision"] = 1;
  answered["merged"] = false;
  EXPECT_EQ(saved, answered);
  auto stored = harness.value("get_chat_session", {{"sessionId", "s2"}});
  EXPECT_EQ(stored["title"], "Trip");
  // The messages come back exactly as sent, with no field added or dropped.
  EXPECT_EQ(stored["messages"], chat["messages"]);
  EXPECT_EQ(stored["revision"], 1);
  EXPECT_EQ(harness.value("list_chat_sessions"), IpcJson::array({entry}));
  // The positional form of the request: its one field, the session.
  EXPECT_EQ(harness.value("save_chat_session", {{"request", IpcJson::array({chat})}})["id"], "s2");

  // History messages need a role and content but no id, unlike the message with an id in the saved
  // chat above.
  IpcJson messages = IpcJson::array({IpcJson{{"role", "user"}, {"content", "Where to?"}},
                                     IpcJson{{"role", "assistant"}, {"content", "Lisbon."}}});
  // The positional form is session_id, session_title, messages, in that order. All three places
  // must be filled: the argument cases show an array of two refused with "expected struct
  // SyncChatHistoryRequest with 3 elements".
  auto path = harness.value("sync_chat_history",
                            {{"request", IpcJson::array({"s2", "Trip plans", messages})}});
  ASSERT_TRUE(path.is_string());
  EXPECT_EQ(fs::path(path.get<std::string>()).filename(), "chat.md");
  std::ifstream in(path.get<std::string>());
  // Stream buffer iterators copy the whole file, white space included. The extra parentheses
  // around the first argument keep the line from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Lisbon."), std::string::npos);
  // The same request in named form, now with a null title, answers the same path. The file's place
  // therefore does not depend on the title or on the form of the request.
  EXPECT_EQ(harness.value("sync_chat_history",
                          {{"request", {{"session_id", "s2"}, {"session_title", nullptr}, {"messages", messages}}}}),
            path);
}

// Two pages save one chat: the second page's copy is older than what the
// first stored, so its save keeps the first page's messages; every window is
// told of each new revision.
TEST(SessionCommands, ASaveFromAnOlderCopyKeepsWhatAnotherPageStoredAndEveryWindowHearsOfIt) {
  CommandHarness harness;
  // Payloads are collected in the order in which the window hears them and compared as a whole at
  // the end, so both order and number count.
  std::vector<IpcJson> heard;
  // Held by the callback while it appends and by the test while it compares, so the list stays
  // consistent whichever thread delivers an event.
  std::mutex heard_mutex;
  // The window is attached before the first save, otherwise the event for revision 1 would be
  // lost. It may hear other events too, so the name is checked and only saved-session payloads are
  // kept.
  harness.app.events.attach_window([&](std::string_view event, const IpcJson& payload) {
    std::lock_guard lock(heard_mutex);
    if (event == "chat-session-saved") heard.push_back(payload);
  });
  // The id is what lets two copies of one message be recognised: q1 is sent by every save below
  // and must be stored once.
  auto message = [](const std::string& id, const std::string& text) {
    return IpcJson{{"id", id}, {"role", "user"}, {"content", text}};
  };
  // Only messages and revision vary between the saves. With nullopt the revision key is left out
  // altogether, as for a new chat; a number states which stored revision the page's copy came
  // from.
  auto chat = [](IpcJson messages, std::optional<int> revision) {
    IpcJson c = {{"id", "s3"}, {"title", "Shared"}, {"createdAt", 1000}, {"updatedAt", 2000},
                 {"messages", std::move(messages)}};
    if (revision) c["revision"] = *revision;
    return c;
  };
  // Sends the session through the real command and returns its answer, so each step can check
  // revision and merged.
  auto save = [&](IpcJson session) { return harness.value("save_chat_session", {{"request", {{"session", session}}}}); };

  EXPECT_EQ(save(chat(IpcJson::array({message("q1", "first")}), std::nullopt))["revision"], 1);
  // Page B read revision 1 and adds its question.
  auto by_b = save(chat(IpcJson::array({message("q1", "first"), message("q2", "from B")}), 1));
  // The revision sent, 1, is also the stored one, so the copy is up to date. It is stored as it
  // is, becomes revision 2, and merged stays false.
  EXPECT_EQ(by_b["revision"], 2);
  EXPECT_EQ(by_b["merged"], false);
  // Page A still holds revision 1: its save keeps B's question before its own.
  auto by_a = save(chat(IpcJson::array({message("q1", "first"), message("q3", "from A")}), 1));
  // Stored at this point are q1 and q2 at revision 2. Page A sends q1 and q3 with revision 1,
  // which is older, so the two lists are combined into q1, q2, q3: three messages, revision 3,
  // merged true.
  EXPECT_EQ(by_a["revision"], 3);
  EXPECT_EQ(by_a["merged"], true);
  EXPECT_EQ(by_a["messageCount"], 3);
  auto stored = harness.value("get_chat_session", {{"sessionId", "s3"}});
  // Order matters in this comparison: the shared q1 comes first and appears once, then what was
  // already stored, then what the late save added.
  EXPECT_EQ(stored["messages"],
            IpcJson::array({message("q1", "first"), message("q2", "from B"), message("q3", "from A")}));
  EXPECT_EQ(stored["revision"], 3);

  std::lock_guard lock(heard_mutex);
  // One event for each of the three saves, the merged one included, in the order of their
  // revisions. The payload names the session and its new revision but carries no messages, so a
  // window that wants them has to fetch the chat.
  std::vector<IpcJson> expected;
  for (int revision : {1, 2, 3})
    expected.push_back({{"sessionId", "s3"}, {"revision", revision}, {"title", "Shared"}, {"starred", false}});
  EXPECT_EQ(heard, expected);
}

// Each listing after a change is written over the text of the one before:
// every listing, right after a save or asked again, holds every session.
TEST(SessionCommands, EveryListingAfterASaveHoldsEverySession) {
  CommandHarness harness;
  // Only the id and the update time matter to this test; the title is derived from the id, and
  // each chat has the same single message.
  auto save = [&](const std::string& id, int updated_at) {
    IpcJson chat = {{"id", id},
                    {"title", "Chat " + id},
                    {"createdAt", 1000},
                    {"updatedAt", updated_at},
                    {"messages", IpcJson::array({IpcJson{{"role", "user"}, {"content", "hi"}}})}};
    return harness.value("save_chat_session", {{"request", {{"session", chat}}}});
  };
  // Asks for the list anew on each use and keeps only the ids in the order given, so one
  // comparison covers both the set of sessions and their order.
  auto listed_ids = [&] {
    std::vector<std::string> ids;
    for (const auto& entry : harness.value("list_chat_sessions")) ids.push_back(entry["id"].get<std::string>());
    return ids;
  };
  // The list runs from the newest update time to the oldest. After a at 2000, b at 3000 and c at
  // 4000 it reads c, b, a. Saving a again at 5000 moves it from last to first, giving a, c, b,
  // still three entries because a known id replaces its row.
  const std::vector<std::pair<std::string, int>> saves = {{"a", 2000}, {"b", 3000}, {"c", 4000}, {"a", 5000}};
  const std::vector<std::vector<std::string>> expected = {{"a"}, {"b", "a"}, {"c", "b", "a"}, {"a", "c", "b"}};
  // Entry i of expected is the list after save i, so the two vectors must stay equally long. The
  // list is read twice per step: once straight after the change and once with no change in
  // between.
  for (std::size_t i = 0; i < saves.size(); ++i) {
    save(saves[i].first, saves[i].second);
    EXPECT_EQ(listed_ids(), expected[i]) << "right after save " << i;
    EXPECT_EQ(listed_ids(), expected[i]) << "asked again after save " << i;
  }
}

// Covers only the empty case. A session for which nothing was mounted answers an empty list, and
// keeping no mounts is a valid request with the same answer. The null and wrong-type cases are in
// the argument table.
TEST(SessionCommands, FolderMountsAnswerTheirViews) {
  CommandHarness harness;
  EXPECT_EQ(harness.value("get_session_folder_mounts", {{"sessionId", "s1"}}), IpcJson::array());
  EXPECT_EQ(harness.value("set_session_folder_mounts", {{"sessionId", "s1"}, {"keepMountIds", IpcJson::array()}}),
            IpcJson::array());
}

// Writes the entries one by one, lets one write be refused, and then reads all preferences
// together to see what was really kept.
TEST(PreferenceCommands, ChangeOneEntryEachAndAnswerNull) {
  CommandHarness harness;
  EXPECT_EQ(harness.value("set_user_name", {{"name", "Ana"}}), IpcJson());
  // The spaces and capitals are deliberate: the stored value read back below is "en".
  EXPECT_EQ(harness.value("set_ui_language", {{"language", " EN "}}), IpcJson());
  EXPECT_EQ(harness.value("save_global_shortcut", {{"shortcut", "Alt+Space"}}), IpcJson());
  // Leaving the shortcut out is allowed and removes the one set on the line before, so the final
  // read finds null there and not Alt+Space.
  EXPECT_EQ(harness.value("save_global_shortcut", IpcJson::object()), IpcJson());

  // The argument is a proper string, so it passes the dispatcher and the command itself refuses
  // it. That is why the text lacks the "invalid args" part. The earlier value "en" must survive
  // the refusal.
  auto language = harness.call("set_ui_language", {{"language", "zh-CN"}});
  ASSERT_FALSE(language);
  EXPECT_EQ(language.error(), "Unsupported ui language");

  auto prefs = harness.value("get_user_preferences");
  // The keys are compared as a sequence, so their order is part of the contract, and entries that
  // were never set must be present too. A new preference has to be added here at its place.
  std::vector<std::string> keys;
  for (const auto& [key, value] : prefs.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"user_name", "ui_language", "custom_llm_apikey",
                                            "last_chat_attachment_dir", "managed_runtime_trusted",
                                            "semantic_memory_enabled", "custom_llm_endpoint", "auth_env",
                                            "global_shortcut"}));
  EXPECT_EQ(prefs["user_name"], "Ana");
  EXPECT_EQ(prefs["ui_language"], "en");
  EXPECT_EQ(prefs["global_shortcut"], IpcJson());
}

// Endpoint and key are stored and removed as a pair. The steps are a refused save, a named one, a
// positional one and finally the removal.
TEST(PreferenceCommands, CustomEndpointWithItsKey) {
  CommandHarness harness;
  IpcJson endpoint = {{"base_url", "http://127.0.0.1:9/v1"}, {"chat_model", "m-chat"}};
  // A key made only of spaces counts as no key. The read after it shows that the refusal comes
  // before anything is stored: the endpoint is still null although the record itself was fine.
  auto blank = harness.call("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", "  "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Custom LLM API key is required");
  EXPECT_EQ(harness.value("get_user_preferences")["custom_llm_endpoint"], IpcJson());

  EXPECT_EQ(harness.value("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", "sk-test"}}),
            IpcJson());
  auto prefs = harness.value("get_user_preferences");
  // Two of the four fields were sent; the other two come back as null and are not left out.
  EXPECT_EQ(prefs["custom_llm_endpoint"], (IpcJson{{"base_url", "http://127.0.0.1:9/v1"},
                                                   {"chat_model", "m-chat"},
                                                   {"multimodal_model", nullptr},
                                                   {"embedding_model", nullptr}}));
  EXPECT_EQ(prefs["custom_llm_apikey"], "sk-test");
  // The positional form of the endpoint record.
  EXPECT_EQ(harness.value("save_custom_llm_endpoint",
                          {{"endpoint", IpcJson::array({"http://127.0.0.1:8/v1", nullptr, nullptr, "m-embed"})},
                           {"customLlmApikey", "sk-2"}}),
            IpcJson());
  // Positional order is base_url, chat_model, multimodal_model, embedding_model. The two nulls
  // skip the middle fields, so the fourth element lands in embedding_model.
  EXPECT_EQ(harness.value("get_user_preferences")["custom_llm_endpoint"]["embedding_model"], "m-embed");

  // A null endpoint is a request to remove it. No key is needed for that, and the stored key goes
  // with it, as the two null checks below show.
  EXPECT_EQ(harness.value("save_custom_llm_endpoint", {{"endpoint", nullptr}}), IpcJson());
  prefs = harness.value("get_user_preferences");
  EXPECT_EQ(prefs["custom_llm_endpoint"], IpcJson());
  EXPECT_EQ(prefs["custom_llm_apikey"], IpcJson());
}

// Goes through the profiles in turn, because what is accepted and what reaches the log is checked
// under the profile set just before. The order of the calls therefore matters.
TEST(LoggingCommands, ProfileAndClientWarnings) {
  CommandHarness harness;
  // Under the release profile the interface's warning still reaches the log.
  EXPECT_EQ(harness.value("set_log_profile", {{"profile", "release"}}), "release");
  EXPECT_EQ(harness.value("log_client_warn_event",
                          {{"eventName", "chat.markdown.mermaid.render_failed"},
                           {"fields",
                            {{"char_count", 12}, {"error_name", "Error"}, {"line_count", 2},
                             {"session_id_hash", "00ff00ff00ff00ff"}}}}),
            IpcJson());
  // The file is read as soon as the call has answered, with no waiting, so the line must have been
  // written by then. The match covers level, event name and all four fields in one piece.
  std::ifstream log(harness.home.user_data_root() / "app.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(R"([WARN] [event] {"event":"chat.markdown.mermaid.render_failed","fields":{"char_count":12,"error_name":"Error","line_count":2,"session_id_hash":"00ff00ff00ff00ff"}})"),
            std::string::npos)
      << text;

  // Surrounding spaces and capitals are accepted, and the answer is the normalised name. With
  // ttlMinutes 0 the call succeeds, and the read that follows still answers debug.
  EXPECT_EQ(harness.value("set_log_profile", {{"profile", " Debug "}, {"ttlMinutes", 0}}), "debug");
  EXPECT_EQ(harness.value("get_log_profile"), "debug");
  auto bad = harness.call("set_log_profile", {{"profile", "verbose"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid profile. Expected release|support|debug");

  // An empty map of fields is enough; leaving fields out altogether is refused, as the argument
  // cases show.
  EXPECT_EQ(harness.value("log_client_warn_event",
                          {{"eventName", "chat.markdown.mermaid.render_failed"}, {"fields", IpcJson::object()}}),
            IpcJson());
  // Event names are matched by exact case: the capital R alone makes this one unknown. The error
  // repeats the name as it was sent.
  auto unknown = harness.call("log_client_warn_event",
                              {{"eventName", "chat.markdown.mermaid.Render_failed"}, {"fields", IpcJson::object()}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unsupported client warn event: chat.markdown.mermaid.Render_failed");
}

// The three context and event commands answer null, so the test can only show that they accept
// their input. The device id is the one value to check.
TEST(TelemetryCommands, AnswerNullAndTheDeviceId) {
  CommandHarness harness;
  EXPECT_EQ(harness.value("set_telemetry_user_context", {{"accountId", " a-1 "}, {"emitAuthenticatedEvent", false}}),
            IpcJson());
  EXPECT_EQ(harness.value("track_ui_event", {{"eventName", "ui.page_view"}, {"properties", {{"tab", "chat"}}}}),
            IpcJson());
  // This command takes no arguments, and a key it does not know is ignored.
  EXPECT_EQ(harness.value("clear_telemetry_user_context", {{"ignored", 1}}), IpcJson());
  auto device = harness.value("get_telemetry_device_id");
  ASSERT_TRUE(device.is_string());
  EXPECT_FALSE(device.get<std::string>().empty());
  // The second request must give the same id, so it is not made up anew for each call.
  EXPECT_EQ(harness.value("get_telemetry_device_id"), device);
}

TEST(ConfigCommands, RemoteConfigurationAndUsageQuota) {
  CommandHarness harness;
  IpcJson model = {{"id", "m1"}, {"name", "Model one"}, {"max_tokens", 8000}, {"budget_tokens", 1000}};
  // The configuration holds nothing but chat_models, which shows that its other fields may be left
  // out.
  IpcJson config = IpcJson::object();
  config["chat_models"] = IpcJson::array({model});
  EXPECT_EQ(harness.value("sync_remote_config", {{"config", config}}), IpcJson());
  auto models = harness.value("get_remote_config_chat_models");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0]["id"], "m1");

  // One model without a name makes the whole configuration fail. The reason starts with
  // "chat_models:" to say which part was at fault, and the outer text is that of a refused
  // argument, so the command's body did not run.
  config["chat_models"] = IpcJson::array({IpcJson{{"id", "m2"}}});
  auto bad_model = harness.call("sync_remote_config", {{"config", config}});
  ASSERT_FALSE(bad_model);
  EXPECT_EQ(bad_model.error(), invalid("config", "sync_remote_config", "chat_models: missing field `name`"));

  auto quota = harness.value("get_usage_quota");
  // Only the names and order of the fields are compared. The numbers are left open, so a change of
  // limits does not break this test.
  std::vector<std::string> keys;
  for (const auto& [key, value] : quota.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"daily_used", "daily_limit", "hourly_used", "hourly_limit",
                                            "daily_remaining", "hourly_remaining"}));
}

// Starts from "us", which the harness sets for every test, since the region belongs to the process
// and not to the home. It reads another region's settings, switches to it, and then tries a switch
// that must fail.
TEST(ConfigCommands, RegionsAndTheRegionSwitch) {
  CommandHarness harness;
  EXPECT_EQ(harness.value("get_current_auth_env"), "us");
  auto config = harness.value("get_env_config", {{"env", "eu"}});
  ASSERT_TRUE(config.is_object());
  // The region's name has to be the first key, so the order is checked apart from the value. The
  // count below must change with any field added to or removed from the answer.
  EXPECT_EQ(config.begin().key(), "env");
  EXPECT_EQ(config["env"], "eu");
  EXPECT_EQ(config.size(), 12u);
  // Region names are matched exactly, with no trimming or change of case, unlike the interface
  // language and the log profile. The error repeats the input unchanged, so " us" gives two spaces
  // after the colon.
  for (const char* env : {"US", " us", "xx"}) {
    auto refused = harness.call("get_env_config", {{"env", env}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::string("Invalid auth env: ") + env);
  }

  EXPECT_EQ(harness.value("set_auth_env", {{"env", "eu"}}), IpcJson());
  // The switch has to show in two places: the region in use now and the one written to the
  // preferences.
  EXPECT_EQ(harness.value("get_current_auth_env"), "eu");
  EXPECT_EQ(harness.value("get_user_preferences")["auth_env"], "eu");
  auto refused = harness.call("set_auth_env", {{"env", "mars"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid auth env: mars");
  // The refused name must leave the earlier switch in force and not fall back to "us".
  EXPECT_EQ(harness.value("get_current_auth_env"), "eu");
}

// Checks the answer in two parts, the list of commands and then everything else. The list is built
// from expected_commands(), so it needs no upkeep of its own.
TEST(AppPathCommands, AnswerTheFoldersTheLimitAndTheCommandsOfTheTable) {
  CommandHarness harness;
  auto paths = harness.value("get_app_paths");
  // Last, after the folders and the limit: every command of the table, sorted.
  std::vector<std::string> names;
  // The map yields its names in sorted order, which is the order the answer must have; no separate
  // sort is needed.
  for (const auto& [name, mode] : expected_commands()) names.push_back(name);
  EXPECT_EQ(paths["commands"], IpcJson(names));
  // With the long list removed, the rest can be compared as one object, so an additional field in
  // the answer would fail the test too. The two folders lie under different roots of the temporary
  // home.
  paths.erase("commands");
  EXPECT_EQ(paths, (IpcJson{{"app_data_dir", (harness.home.data_home() / "com.ostrel.desktop").string()},
                            {"workspaces_dir", harness.home.user_data_root().string()},
                            {"max_concurrent_tasks", 3}}));
}

}  // namespace
}  // namespace ostrel::test
