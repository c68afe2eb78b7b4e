#include "chat/turn/pending_neighbours.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::chat::turn_pending {

McpVisibilityPlan build_mcp_visibility_plan(const std::vector<McpServerInfo>& servers) {
  McpVisibilityPlan plan;
  for (const auto& server : servers) {
    if (!server.enabled) continue;
    ++plan.active_server_count;
    plan.visible_servers.insert(server.name);
    for (const auto& tool : server.tools) plan.visible_tool_aliases.insert(tool.alias);
  }
  plan.visible_server_count = plan.visible_servers.size();
  plan.visible_tool_count = plan.visible_tool_aliases.size();
  return plan;
}

void track_chat_started_with_model(std::string_view session_id, const llm::LlmService& service,
                                   const std::optional<std::string>&) {
  telemetry::track_event_inner("chat.started", std::string(session_id), infra::Json{{"model_id", service.chat.model}});
}

void track_chat_completed_with_model(std::string_view session_id, const llm::LlmService& service,
                                     const std::optional<std::string>&, std::uint32_t step, std::uint64_t duration_ms) {
  telemetry::track_event_inner("chat.completed", std::string(session_id),
                               infra::Json{{"model_id", service.chat.model}, {"step", step}, {"dur_ms", duration_ms}});
}

}  // namespace ostrel::chat::turn_pending
