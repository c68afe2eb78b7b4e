#pragma once
// What turn setup gets of the system prompt before the runtime prompt
// snapshot arrives: the registry pack estimate (none yet), and the full and
// minimal prompt built from a snapshot holding only what is known without
// it: the capability bindings of the turn's tools, but no skills, MCP
// servers, working contexts or global rules; the runtime flags off with managed Python 3.12 as the target,
// isolated runtime support, approval-first runtime mutations, fresh
// capabilities and remote model processing; the turn's reply language code,
// the local date and weekday.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capability/prompt.hpp"
#include "chat/managed_runtime/workspace_runtime.hpp"
#include "llm/conversation.hpp"
#include "llm/tool_definition.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

struct PreparedRuntimePromptSnapshot {
  capability::PromptCapabilitiesSnapshot snapshot;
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
