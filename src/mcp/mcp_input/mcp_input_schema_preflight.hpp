#pragma once
// The last step before an MCP call: the arguments normalised toward the
// server's input schema, a document search's strategy completed from the
// arguments in use, and the result checked against the schema.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

struct PreparedRawMcpInput {
  infra::Json arguments;           // what is sent
  std::string schema_fingerprint;  // 16 hex digits of the tool's input schema
};

// The prepared input, or the JSON text of a structured tool error
// ("MCP_INPUT_SCHEMA_VALIDATION_ERROR"). A broker's arguments pass unchanged.
std::expected<PreparedRawMcpInput, std::string> preflight_mcp_input_schema(const runtime::ResolvedMcpToolCall& call,
                                                                           std::string_view name,
                                                                           const infra::Json& arguments);

// The first 16 lower-case hex digits of the SHA-256 of the schema's compact,
// key-sorted JSON text.
std::string mcp_schema_fingerprint(const infra::Json& input_schema);

// Null, blank strings and containers of nothing but those have no content;
// booleans and numbers always have.
bool value_has_effective_content(const infra::Json& value);

// Strategy tokens: trimmed, ASCII lower case, no repeats, in the order added.
// `value` may be null (no tokens); an array gives its string elements, any
// other value itself.
std::vector<std::string> collect_strategy_tokens(const infra::Json* value);
// Whether the token was added (not blank, not already held).
bool push_strategy_token(std::vector<std::string>& tokens, std::string_view token);
// Whether the strategy property's schema (its `items` for an array) lets the
// token through its `enum`; no usable `enum` lets everything through.
bool strategy_token_allowed(const infra::Json& strategy_schema, std::string_view token);

// A copy in which every string of more than 256 characters held directly by a
// member whose name contains "base64" reads "[redacted base64: N chars]".
infra::Json redact_large_base64_values(const infra::Json& value);

}  // namespace ostrel::mcp
