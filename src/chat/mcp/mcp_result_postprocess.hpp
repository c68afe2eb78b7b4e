#pragma once
// After an MCP call answered: a document search becomes the standard search
// value with its replay bundle, a document fetch is written into the session
// as documents, and every other result passes through stamped with the input
// schema's fingerprint.
#include <expected>
#include <string>
#include <string_view>

#include "chat/mcp/enrichment_services.hpp"
#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct McpPostprocessInput {
  const runtime::ResolvedMcpToolCall& call;
  std::string_view tool_call_id;
  std::string_view tool_name;              // the alias the model called
  const infra::Json& raw_arguments;        // as the model wrote them
  const infra::Json& prepared_arguments;   // as sent, large base64 values redacted
  std::string_view schema_fingerprint;
};

// The value that replaces the call's result, or a failure text: a
// "DOCUMENT_FETCH_ARGUMENT_ERROR" or the document store's own text. Only the
// fetch path fails; a bundle that cannot be written is left out silently.
std::expected<infra::Json, std::string> postprocess_mcp_result_by_semantic_kind(
    runtime::ToolSessionState& session, const McpPostprocessInput& input, infra::Json result,
    const enrichment::EnrichmentServices& services = enrichment::pending_enrichment_services());

}  // namespace ostrel::chat
