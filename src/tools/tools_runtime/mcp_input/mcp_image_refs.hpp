#pragma once
// Images named by reference in MCP arguments (a path handle, an upload) become
// the base64 data or URL the server's schema asks for.
#include <expected>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// The arguments to use from here on, or a failure text.
std::expected<infra::Json, std::string> preflight_mcp_image_payload_refs(const runtime::SessionState& session,
                                                                         const runtime::ResolvedMcpToolCall& call,
                                                                         const infra::Json& arguments);

}  // namespace ostrel::tools
