#pragma once
// What the chat turn reads of MCP results and tool names: the alias form and
// the error and payload of a result, from the MCP planning helpers.
#include "mcp/mcp_planning/mcp_result_payload.hpp"

namespace ostrel::chat {

using mcp::extract_mcp_primary_payload_details;
using mcp::looks_like_mcp_tool_alias;
using mcp::McpPrimaryPayloadExtraction;
using mcp::mcp_result_has_error;

}  // namespace ostrel::chat
