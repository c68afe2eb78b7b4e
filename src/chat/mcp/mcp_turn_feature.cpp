#include "chat/mcp/mcp_turn_feature.hpp"

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "chat/mcp/mcp_result_enrichment.hpp"
#include "chat/mcp/mcp_tool_path.hpp"
#include "chat/preflight/user_messages.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/turn/chat_turn.hpp"
#include "infra/log/log.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "mcp/mcp_visibility/mcp_visibility_plan.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

// The visible servers and their tools (preflight steps 9 to 19): MCP tools of
// servers the plan hides leave the offer.
std::expected<void, std::string> offer_visible_mcp_tools(ChatTurn& turn, McpTurnState& state,
                                                         std::vector<llm::ToolDefinition>& offered) {
  std::vector<mcp::McpServerInfo> servers;
  if (auto mcp = mcp::McpServerManager::create()) {
    if (auto listed = mcp->list_servers()) servers = std::move(*listed);
    state.manager = std::move(*mcp);
  }
  const std::string query = mcp_visibility_query_from_messages(turn.messages);
  if (auto running = fail_if_cancelled(turn.token); !running) return running;
  const auto plan = mcp::build_mcp_visibility_plan(servers, offered, query, turn.service, turn.token);
  if (auto running = fail_if_cancelled(turn.token); !running) return running;

  std::erase_if(offered, [&](const llm::ToolDefinition& tool) {
    return mcp::looks_like_mcp_tool_alias(tool.name) && !plan.visible_tool_aliases.contains(tool.name);
  });
  for (auto& server : servers)
    if (plan.visible_servers.contains(server.name)) state.servers.push_back(std::move(server));

  const bool fallback = plan.fallback_reason.has_value();
  infra::log_args("INFO",
                  "[mcp-visibility] request={} active_servers={} always_visible_servers={} semantic_candidates={} "
                  "semantic_visible_servers={} visible_servers={} visible_tools={} fallback={}",
                  turn.request_id, plan.active_server_count, plan.always_visible_server_count,
                  plan.semantic_candidate_count, plan.semantic_visible_server_count, plan.visible_server_count,
                  plan.visible_tool_count, fallback);
  infra::log_event("INFO", "mcp.visibility",
                   Json{{"request_id", turn.request_id},
                        {"active_servers", plan.active_server_count},
                        {"always_visible_servers", plan.always_visible_server_count},
                        {"semantic_candidate_servers", plan.semantic_candidate_count},
                        {"semantic_visible_servers", plan.semantic_visible_server_count},
                        {"visible_servers", plan.visible_server_count},
                        {"visible_tools", plan.visible_tool_count},
                        {"fallback", fallback}});

  std::map<std::string, runtime::ResolvedMcpToolCall> resolved;
  if (state.manager)
    if (auto snapshot = state.manager->snapshot_enabled_resolved_tool_calls()) resolved = std::move(*snapshot);
  turn.session.resolved_mcp_tool_calls = runtime::ResolvedMcpToolCalls(std::move(resolved));
  turn.session.resolved_mcp_tool_calls_request_id = turn.request_id;
  return {};
}

// An MCP payload that reports an error fails the call; a retrieval result is
// enriched as its kind says.
void enrich_mcp_result(ChatTurn& turn, McpTurnState&, FinishedToolCall& done) {
  if (done.is_error) return;
  if (mcp::mcp_result_has_error(done.result)) {
    promote_mcp_payload_error(done.result);
    done.is_error = true;
    return;
  }
  if (!done.semantic_kind) return;
  switch (*done.semantic_kind) {
    case ToolSemanticKind::web_search:
      maybe_enrich_web_search_like_mcp_result(
          turn.session, done.call, done.result,
          static_cast<runtime::Uint128>(
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - done.started)
                  .count()));
      break;
    case ToolSemanticKind::document_search:
      maybe_enrich_patent_paper_search_like_mcp_result(done.call, done.result);
      break;
    case ToolSemanticKind::document_fetch:
      maybe_enrich_patent_paper_fetch_like_mcp_result(turn.session, done.call, done.result);
      break;
  }
}

}  // namespace

TurnFeature mcp_turn_feature() {
  return turn_feature<McpTurnState>({
      .name = "mcp",
      .offer_tools = offer_visible_mcp_tools,
      .setup = [](ChatTurn&, McpTurnState& state, TurnSetupInput& input) { input.mcp_servers = &state.servers; },
      .before_tool_call =
          [](ChatTurn& turn, McpTurnState& state, PlannedToolCall& planned) {
            planned.resolved_mcp_call = resolve_request_scoped_mcp_tool_call(
                turn.session, turn.request_id, state.manager ? &*state.manager : nullptr, planned.call.name);
          },
      .guard_tool_call = [](ChatTurn&, McpTurnState& state,
                            const PlannedToolCall& planned) -> std::optional<ToolCallBlock> {
        if (!planned.resolved_mcp_call) return std::nullopt;
        auto block = mcp::mcp_discovery_guard_block_result(state.discovery, planned.call, *planned.resolved_mcp_call);
        if (!block) return std::nullopt;
        return ToolCallBlock{"mcp_discovery", std::move(*block)};
      },
      .unhandled_tool = run_mcp_tool_call,
      .enrich_result = enrich_mcp_result,
      .after_tool_completion =
          [](ChatTurn&, McpTurnState& state, FinishedToolCall& done) {
            if (done.resolved_mcp_call)
              mcp::mcp_discovery_guard_record_result(state.discovery, done.call, done.result, done.is_error,
                                                     *done.resolved_mcp_call);
          },
  });
}

}  // namespace ostrel::chat
