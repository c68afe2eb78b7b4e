#pragma once
// Turns one finished tool call into the tool_result block the next model
// call receives: stores the result as an artifact of the session, builds the
// model-facing payload, warns about MCP results no reader recognised, adds
// the result's citation and metric units to the turn's evidence view and writes its
// follow-up bundle. Every failure on the way is logged and skipped: the model
// always gets a block.
//
// The payload is computed on the request's worker thread: the tree has no
// blocking pool for it, and the computation reads only its arguments.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "evidence/evidence_session_view.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/step_result.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct ToolResultBlockRequest {
  runtime::SessionState& session;
  std::string_view request_id;
  std::uint32_t step = 0;
  const llm::ToolUseRequest& call;
  const infra::Json& result;      // after promotion, enrichment and summary
  // The result's "schema_fingerprint" as the tool-call phase produced it.
  const std::optional<std::string>& schema_fingerprint;
  const std::optional<runtime::ResolvedMcpToolCall>& resolved_mcp_call;
  evidence::EvidenceSessionView& evidence;
  bool is_error = false;
};

llm::ToolResultBlock build_tool_result_content_block(const ToolResultBlockRequest& request);

// The one user message that feeds a step's tool results back to the model.
llm::AnthropicMessage tool_results_message(std::vector<llm::ContentBlock> results);

}  // namespace ostrel::chat
