#pragma once
// Stand-ins for MCP visibility, chat telemetry and
// skill-flow pieces the turn driver calls, until they arrive on the main
// line. Each keeps the least the driver relies on; the nested namespace
// keeps them apart from the real ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/seams/mcp_servers.hpp"
#include "llm/llm_service.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::chat::turn_pending {

struct McpVisibilityPlan {
  std::optional<std::string> fallback_reason;
  std::set<std::string> visible_servers;
  std::set<std::string> visible_tool_aliases;
  std::size_t active_server_count = 0;
  std::size_t always_visible_server_count = 0;
  std::size_t semantic_candidate_count = 0;
  std::size_t semantic_visible_server_count = 0;
  std::size_t visible_server_count = 0;
  std::size_t visible_tool_count = 0;
};

// Every enabled server and its tools.
McpVisibilityPlan build_mcp_visibility_plan(const std::vector<McpServerInfo>& servers);

void track_chat_started_with_model(std::string_view session_id, const llm::LlmService& service,
                                   const std::optional<std::string>& requested_model_id);
void track_chat_completed_with_model(std::string_view session_id, const llm::LlmService& service,
                                     const std::optional<std::string>& requested_model_id, std::uint32_t step,
                                     std::uint64_t duration_ms);

}  // namespace ostrel::chat::turn_pending
