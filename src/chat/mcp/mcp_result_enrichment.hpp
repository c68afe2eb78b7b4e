#pragma once
// Rewrites a successful search or fetch MCP result into the system's standard
// form before its files are published, and tells the model plainly when a
// broker call published no file at all.
#include <cstddef>
#include <optional>

#include "chat/mcp/enrichment_services.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Adds "query", "results", "returned_count" (and "total_available"), then the
// replay bundle's members, or a "web_search_bundle_write_failed: " warning.
void maybe_enrich_web_search_like_mcp_result(
    const runtime::ToolSessionState& state, const llm::ToolUseRequest& call, infra::Json& result,
    runtime::Uint128 latency_ms,
    const enrichment::EnrichmentServices& services = enrichment::pending_enrichment_services());

// Replaces an MCP fetch result by its materialised summary, unless its rows are saved already.
void maybe_enrich_patent_paper_fetch_like_mcp_result(
    runtime::ToolSessionState& state, const llm::ToolUseRequest& call, infra::Json& result,
    const enrichment::EnrichmentServices& services = enrichment::pending_enrichment_services());

// Replaces an MCP search result by the standard search value unless it has that shape already.
void maybe_enrich_patent_paper_search_like_mcp_result(
    const llm::ToolUseRequest& call, infra::Json& result,
    const enrichment::EnrichmentServices& services = enrichment::pending_enrichment_services());

void annotate_broker_like_followup_handles(const std::optional<runtime::ResolvedMcpToolCall>& resolved,
                                           infra::Json& result, std::size_t published_handles);

}  // namespace ostrel::chat
