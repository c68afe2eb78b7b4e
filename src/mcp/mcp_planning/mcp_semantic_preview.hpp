#pragma once
// What is read of an MCP discovery or inspect result: the inner
// tool names it offers and a short, stable preview of its payload. Until the
// MCP planning service arrives these read the common listing shapes only.
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

// The tool names a discovery or inspect result offers, read from its primary
// payload when the result has "content" or "structuredContent", else from the
// whole value. Possibly empty, possibly with repeats.
std::vector<std::string> extract_candidate_tool_names(const infra::Json& result);

// A compact preview (status, link, title, totals, tool names); the same payload
// always gives the same preview, an empty object when nothing is recognised.
infra::Json build_mcp_semantic_preview(const infra::Json& payload);

}  // namespace ostrel::mcp
