#pragma once
// What is read of MCP results and tool names until the MCP planning service
// arrives: the alias form, and the error and primary payload of a result in
// the MCP tool-call shape ({"content": [...], "structuredContent": ...,
// "isError": bool}).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

// True when the trimmed name, ASCII lower-cased, starts with "mcp_" and
// contains "__" (the form of the aliases the model calls MCP tools by).
bool looks_like_mcp_tool_alias(std::string_view name);

// True when the result reports an error: "isError" true or a non-blank
// "error" text; failing both, when its primary payload does so or has the
// "status" "failed" or "error" (any ASCII case).
bool mcp_result_has_error(const infra::Json& result);

// What an MCP result's primary payload is.
enum class McpPrimaryPayloadKind { structured, text, text_preview, none };

struct McpPrimaryPayloadExtraction {
  McpPrimaryPayloadKind kind = McpPrimaryPayloadKind::none;
  std::optional<infra::Json> payload;  // absent exactly when `kind` is none
  // Characters of the trimmed text(s) the payload came from; 0 for structured content.
  std::uint64_t source_chars = 0;
  // Kind text only: why the first unparsed text item did not parse
  // ("mixed_content" when other parts kept it from being read as JSON).
  std::optional<std::string> parse_failure;
};

// The structured content (JSON held in its strings decoded), else the one
// text item of a text-only content that parses as JSON, else every part as
// text, joined by line feeds: text items as they are (trimmed), images by the
// session image reference they were stored under, resource links by name,
// URI and description, embedded resources by URI and their text (a binary one
// by its size). Kind none when nothing renders. Reads strict JSON only.
McpPrimaryPayloadExtraction extract_mcp_primary_payload_details(const infra::Json& result);


}  // namespace ostrel::mcp
