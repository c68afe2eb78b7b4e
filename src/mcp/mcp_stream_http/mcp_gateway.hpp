#pragma once
// MCP servers hosted behind the maker's gateway: which endpoints count as its
// hosts, how its own error replies (a numeric code in 67200000..67299999 and
// a message, sometimes at a 2xx status) become one error text, and which
// bearer token a streamable-HTTP server is sent.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// True when the URL's host (ASCII case ignored) is one of the current
// region's two trusted parent domains or a dot-separated sub-domain of one.
// Scheme, port and path do not matter; an IP address, a URL that does not
// parse and an unconfigured (empty) domain never match.
bool is_trusted_mcp_gateway_endpoint(std::string_view url);

// "MCP_TRUSTED_GATEWAY_ERROR: method={method} error_code={code} error_msg={message}"
// for a JSON object whose "error_code" (else "errorCode"; only the first
// present is read) is an integer or an integer text in the gateway range; the
// message is "error_msg", else "errorMsg", else "message", its words joined by
// single spaces, or "unknown gateway error". Nothing for any other value.
std::optional<std::string> format_mcp_gateway_error(std::string_view method, const infra::Json& reply);

// The same for a response body that parses as JSON; nothing otherwise.
std::optional<std::string> parse_mcp_gateway_error_body(std::string_view method, std::string_view body);

// Whether a server that asks for the user's Quillop credential may be sent it:
// its host is a trusted domain (or under one) or a host of the current region's
// table, reached over https (http only to a loopback address). Otherwise
// "MCP_CREDENTIAL_PROVIDER_HOST_UNTRUSTED: '{host}' is not a Quillop service host".
std::expected<void, std::string> check_credential_provider_host(std::string_view url);

// The token a streamable-HTTP server is sent: its own bearer token (trimmed)
// when not blank; else none without a credential provider; else
// "MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key"
// when there is no Quillop credential; else the credential (trimmed) for a
// host that passes check_credential_provider_host, and that check's error
// for any other. A "Bearer " prefix stays here.
std::expected<std::optional<std::string>, std::string> resolve_http_auth_token(
    const runtime::McpStreamableHttpTransport& transport);

}  // namespace ostrel::mcp
