#pragma once
// Reading and shaping tool calls and tool results on the chat side: null
// arguments removed, calls the model layer marked as malformed recognised and
// described, dispatcher error texts turned into the JSON error the model sees,
// error texts and codes read back out of results, MCP payload errors
// promoted, MCP aliases resolved for the current request, the retrieval kind
// of a call, and the final answer after a declined approval. All pure except
// `resolve_request_scoped_mcp_tool_call`, which reads the session state and
// the server registry. None of them fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/capability/capability_scoring.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "infra/text/json.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// What kind of retrieval a call is (none for most tools); chooses the result enrichment.
using mcp::ToolSemanticKind;

// "document_search", "document_fetch", "web_search".
std::string_view to_string(ToolSemanticKind kind);

// Objects and arrays lose their null members and elements, recursively; a
// member that was an object of nulls stays as an empty object.
infra::Json strip_null_values(const infra::Json& value);

// The markers the model layer writes into the input of an unusable call.
struct MalformedToolMetadata {
  std::optional<std::string> category;
  std::optional<std::string> provider;
  std::optional<std::string> tool_name;
  std::optional<std::string> action_hint;
  std::optional<std::string> path_hint;
  std::optional<bool> retryable;
  std::optional<bool> repaired;
  std::optional<bool> strict_fallback_used;
  std::optional<std::uint64_t> raw_arguments_len;
};

// "__reason" (any text, even empty) when "__malformed_tool_call" is exactly
// true, "invalid_tool_arguments" when the reason is missing or not a text;
// none otherwise.
std::optional<std::string> malformed_tool_reason(const infra::Json& input);
MalformedToolMetadata malformed_tool_metadata(const infra::Json& input);
// The called tool's own retry hint for the action (`ToolHooks::malformed_call_hint`,
// the tool found by name in any case), else the plain retry hint.
std::string malformed_tool_hint(std::string_view tool_name, const std::optional<std::string>& action,
                                const ToolHandlers* tools = nullptr);

// The JSON a failed dispatcher call shows the model: the structured error
// inside the text completed with "error_code", "hint" and "error", or
// {"error": text} when the text holds no JSON object.
infra::Json structured_tool_error_value(std::string_view error_text);

// The result's "error" as trimmed text (non-text values as compact JSON);
// none when missing or blank.
std::optional<std::string> error_text_from_result(const infra::Json& result);

// "error_code" (else "code") when a non-blank text, else an upper-snake code
// leading the "error" text, else "unknown".
std::string extract_tool_error_code(const infra::Json& result);

// Gives an MCP result whose failure sits in its payload an "error" member.
void promote_mcp_payload_error(infra::Json& result);

// The request's own MCP resolutions when the session holds those of this
// request, else the registry (none without one).
std::optional<runtime::ResolvedMcpToolCall> resolve_request_scoped_mcp_tool_call(
    const runtime::SessionState& session, std::string_view request_id, const mcp::McpServerManager* servers,
    std::string_view tool_name);

// Scored from the called tool's definition (found ignoring case) and the
// resolved MCP tool's server, name and role: document search, else document
// fetch, else web search.
std::optional<ToolSemanticKind> infer_tool_semantic_kind(const std::vector<llm::ToolDefinition>& tools,
                                                         std::string_view tool_name,
                                                         const std::optional<runtime::ResolvedMcpToolCall>& resolved);

struct McpProgressFields {
  std::optional<std::string> server_name;
  std::optional<std::string> original_name;
  std::optional<std::string> role;
};

McpProgressFields mcp_progress_fields(const std::optional<runtime::ResolvedMcpToolCall>& resolved);

// The whole answer of a turn ended by a declined approval, in "cn", "ja" or
// (any other code) English.
std::string build_approval_rejected_final_response(std::string_view language, const infra::Json& rejected_payload);

}  // namespace ostrel::chat
