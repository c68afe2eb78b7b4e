#pragma once
// What the chat turn reads of an MCP discovery or inspect result: the inner
// tool names it offers and a short preview of its payload, from the MCP
// planning helpers.
#include "mcp/mcp_planning/mcp_semantic_preview.hpp"

namespace ostrel::chat {

using mcp::build_mcp_semantic_preview;
using mcp::extract_candidate_tool_names;

}  // namespace ostrel::chat
