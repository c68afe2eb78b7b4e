#pragma once
// The application's IPC command table: every command whose body exists, with
// its mode and an adapter that reads its arguments.
#include "shell/ipc_dispatcher.hpp"

namespace ostrel::main {

shell::CommandTable build_command_table();

// One function per group of commands.
void register_logging_commands(shell::CommandTable& table);
void register_telemetry_commands(shell::CommandTable& table);
void register_config_commands(shell::CommandTable& table);
void register_session_commands(shell::CommandTable& table);
void register_local_file_commands(shell::CommandTable& table);
void register_file_upload_commands(shell::CommandTable& table);
void register_window_commands(shell::CommandTable& table);
void register_deep_link_commands(shell::CommandTable& table);
void register_update_commands(shell::CommandTable& table);
void register_llm_commands(shell::CommandTable& table);
void register_chat_commands(shell::CommandTable& table);
void register_memory_commands(shell::CommandTable& table);
void register_evidence_commands(shell::CommandTable& table);
void register_mcp_commands(shell::CommandTable& table);
void register_document_preview_commands(shell::CommandTable& table);
void register_export_commands(shell::CommandTable& table);
void register_scheduler_commands(shell::CommandTable& table);
void register_session_output_commands(shell::CommandTable& table);
void register_skill_commands(shell::CommandTable& table);
void register_hub_commands(shell::CommandTable& table);
void register_sign_in_commands(shell::CommandTable& table);
void register_interface_credential_commands(shell::CommandTable& table);
void register_sidebar_commands(shell::CommandTable& table);
void register_control_plane_commands(shell::CommandTable& table);
// Registered after all the others: `get_app_paths` answers the table's names.
void register_app_path_commands(shell::CommandTable& table);

}  // namespace ostrel::main
