#pragma once
// Which MCP servers a turn shows the model. Built-in and broker servers are
// always shown; from 4 other servers on, the MCP schema index is brought up
// to date with embeddings and the servers are ranked against the request,
// keeping the best 3, with one attempt per embedding request and at most
// 3 seconds of waiting for them in all. Any failure on that road (an
// embedding service down, busy or slower than that included) falls back to
// a lexical ranking and names the reason in the plan.
#include <stop_token>
#include <string_view>
#include <vector>

#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_visibility/mcp_visibility_records.hpp"
#include "llm/llm_service.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::mcp {

inline constexpr std::size_t mcp_ranking_min_candidates = 4;

// Never fails: every failure becomes the plan's fallback reason.
McpVisibilityPlan build_mcp_visibility_plan(const std::vector<mcp::McpServerInfo>& servers,
                                            const std::vector<llm::ToolDefinition>& tools,
                                            std::string_view visibility_query, const llm::LlmService& service,
                                            const std::stop_token& stop = {});

}  // namespace ostrel::mcp
