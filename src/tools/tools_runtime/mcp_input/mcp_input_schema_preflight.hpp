#pragma once
// The last step before an MCP call: the arguments normalised toward the
// server's input schema and checked against it.
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::tools {

struct PreparedRawMcpInput {
  infra::Json arguments;           // what is sent
  std::string schema_fingerprint;  // 16 hex digits of the tool's input schema
};

// The prepared input, or the JSON text of a structured tool error.
std::expected<PreparedRawMcpInput, std::string> preflight_mcp_input_schema(const runtime::ResolvedMcpToolCall& call,
                                                                           std::string_view name,
                                                                           const infra::Json& arguments);

}  // namespace ostrel::tools
