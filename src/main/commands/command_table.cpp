/*
 * Builds the complete command table by handing one local table to each group's register function
 * in turn, then returns it to the caller. The groups share nothing here but that table.
 */
#include "main/commands/command_table.hpp"

namespace ostrel::main {

shell::CommandTable build_command_table() {
  // The register functions take this table by reference and add to it, so a group whose call is
  // absent below has no commands in the result.
  shell::CommandTable table;
  register_logging_commands(table);
  register_telemetry_commands(table);
  register_config_commands(table);
  register_session_commands(table);
  register_local_file_commands(table);
  register_file_upload_commands(table);
  register_window_commands(table);
  register_deep_link_commands(table);
  register_update_commands(table);
  register_llm_commands(table);
  register_chat_commands(table);
  register_memory_commands(table);
  register_evidence_commands(table);
  register_mcp_commands(table);
  register_document_preview_commands(table);
  register_export_commands(table);
  register_scheduler_commands(table);
  register_session_output_commands(table);
  register_skill_commands(table);
  register_hub_commands(table);
  register_sign_in_commands(table);
  register_interface_credential_commands(table);
  register_sidebar_commands(table);
  register_control_plane_commands(table);
  // Last: its answer lists every command above.
  register_app_path_commands(table);
  return table;
}

}  // namespace ostrel::main
