#pragma once
// What the system prompt builder gives the turn setup before it arrives: the
// registry pack estimate (none yet), and the runtime prompt snapshot with a
// plain full and minimal prompt in the reply language, the local date and
// weekday, and no working-context entries (no mounted folder carries rules
// yet).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "skills/skill_manager.hpp"
#include "chat/managed_runtime/workspace_runtime.hpp"
#include "llm/conversation.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// One mounted folder that carries a rules summary.
struct PromptWorkingContextEntry {
  std::string handle;
  std::string summary;
};

struct PromptCapabilitiesSnapshot {
  std::vector<PromptWorkingContextEntry> working_context_entries;
};

struct PreparedRuntimePromptSnapshot {
  PromptCapabilitiesSnapshot capabilities;
  std::string full_system_prompt;
  std::string minimal_system_prompt;
};

struct RuntimePromptInput {
  const skills::SkillManager* skills = nullptr;
  const runtime::SessionState& session;
  const std::vector<mcp::McpServerInfo>& mcp_servers;
  const std::optional<WorkspaceRuntimeStatus>& workspace_status;
  std::vector<llm::ToolDefinition> tools;
  std::string_view reply_language;  // "cn", "ja" or "en"
  std::string_view local_date;      // "%Y-%m-%d"
  std::string_view local_weekday;   // "%A"
};

PreparedRuntimePromptSnapshot build_runtime_prompt_snapshot(const RuntimePromptInput& input);

// Estimated tokens of the turn's registry pack; 0 for now.
std::uint64_t estimate_registry_budget_for_request(const runtime::SessionState& session,
                                                   const std::vector<llm::AnthropicMessage>& history,
                                                   std::string_view request_id);

}  // namespace ostrel::chat
