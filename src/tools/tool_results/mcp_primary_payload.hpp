#pragma once
// The primary payload of an MCP-style tool result, as the artifact store
// needs it: the structured content, else the first text item that parses as
// JSON, else the text items joined. Until the MCP planning module lands this
// reads strict JSON only (no JSON5, no Python literals).
#include <cstdint>
#include <optional>
#include <string>

#include "infra/text/json.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

struct McpPrimaryPayloadExtraction {
  McpPrimaryPayloadKind kind = McpPrimaryPayloadKind::none;
  std::optional<infra::Json> payload;  // absent exactly when `kind` is none
  // Characters of the trimmed text(s) the payload came from; 0 for structured content.
  std::uint64_t source_chars = 0;
  // Kind text only: why the first unparsed text item did not parse.
  std::optional<std::string> parse_failure;
};

McpPrimaryPayloadExtraction extract_mcp_primary_payload_details(const infra::Json& result);

}  // namespace ostrel::tools
