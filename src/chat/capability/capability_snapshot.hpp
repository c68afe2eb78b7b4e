#pragma once
// What the system prompt may tell the model this turn, gathered once per
// turn from the session, the skills on disk, the turn's tools and MCP
// servers, the mounted folders' working rules, the managed runtime and the
// user's global rules; both prompts, full and minimal, are built from it at
// once. Never fails: a piece that cannot be read is left out (a skill with
// an invalid manifest, a folder whose rules cannot be read, the global rules),
// and a SKILL.md whose front matter cannot be used only loses its metadata.
// Nothing is kept between turns, so edits show on the next one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capability/prompt.hpp"
#include "chat/managed_runtime/workspace_runtime.hpp"
#include "llm/tool_definition.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

struct PreparedRuntimePromptSnapshot {
  capability::PromptCapabilitiesSnapshot snapshot;
  std::string full_system_prompt;
  std::string minimal_system_prompt;
};

struct PromptSkillMetadata {
  std::optional<std::string> alias;
  std::optional<std::string> description;
};

struct RuntimePromptInput {
  const skills::SkillManager* skills = nullptr;
  const runtime::SessionState& session;
  std::vector<mcp::McpServerInfo> mcp_servers;
  const std::optional<WorkspaceRuntimeStatus>& workspace_status;
  const std::vector<llm::ToolDefinition>& tools;
  bool remote_model_processing = true;
  std::optional<std::string_view> language;  // the turn's reply language code
  std::string_view local_date;               // "%Y-%m-%d"
  std::string_view local_weekday;            // "%A"
};

// Without a skill manager the prompts list no skills and no MCP servers.
PreparedRuntimePromptSnapshot build_runtime_prompt_snapshot(RuntimePromptInput input);

// Everything but the skills (left empty) and the filtering of the servers.
capability::PromptCapabilitiesSnapshot build_prompt_capabilities_snapshot_from_parts(
    const runtime::SessionState& session, std::vector<capability::PromptMcpServerEntry> mcp_servers,
    const std::optional<WorkspaceRuntimeStatus>& workspace_status, const std::vector<llm::ToolDefinition>& tools,
    bool remote_model_processing);

capability::PromptMcpServerEntry prompt_mcp_entry_from_server_info(const mcp::McpServerInfo& server);

// The alias and description of a skill's SKILL.md front matter; none when
// there is no usable front matter or its "name" is another skill's.
std::optional<PromptSkillMetadata> read_prompt_skill_metadata(const std::filesystem::path& skill_dir,
                                                              std::string_view skill_name);

}  // namespace ostrel::chat
