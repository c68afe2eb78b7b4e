#pragma once
// Digest of a call no specific family describes (MCP tools, office, report,
// scheduler, runtime, user, ask, stat, folder tools): status, counts read from
// the primary payload, a compact preview, path handles and follow-up fields;
// for MCP tool aliases also the generic follow-up summary and the payload
// itself (or its first 2200 characters). Pure; never fails.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t mcp_primary_payload_max_chars = 2200;

infra::Json build_generic_digest(std::string_view tool_name, const infra::Json& result);

}  // namespace ostrel::tools
