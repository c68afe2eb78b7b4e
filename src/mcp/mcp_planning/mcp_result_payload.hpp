#pragma once
// What is read of MCP results and tool names until the MCP planning service
// arrives: the alias form, and the error and primary payload of a result in
// the MCP tool-call shape ({"content": [...], "structuredContent": ...,
// "isError": bool}).
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

// True when the trimmed name contains "__" (the "<server>__<tool>" form).
bool looks_like_mcp_tool_alias(std::string_view name);

// True when the result reports an error: "isError" true, or a non-null "error".
bool mcp_result_has_error(const infra::Json& result);

struct McpPrimaryPayload {
  std::string kind;  // "structured_content", "json_text" or "text_preview"
  infra::Json payload;
};

// The structured content, else JSON inside the first text block, else a
// preview of the text; none when the result carries none of these.
std::optional<McpPrimaryPayload> extract_mcp_primary_payload_details(const infra::Json& result);

}  // namespace ostrel::mcp
