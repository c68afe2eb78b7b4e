#pragma once
// The name a streamable-HTTP server gives itself, asked before it is
// installed: one initialize with the given token only (no configured headers,
// no Quillop credential), then the session's DELETE when the server handed
// one out; no notification, nothing stored.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>

namespace ostrel::mcp {

// The server's `serverInfo.name` made a valid server name; none when it gives
// no text name or none can be derived. A failing initialize fails with its
// text unchanged (time-out, HTTP status, gateway error, missing result, ...).
std::expected<std::optional<std::string>, std::string> fetch_mcp_server_name(
    const std::string& url, const std::optional<std::string>& bearer_token, std::stop_token stop);

}  // namespace ostrel::mcp
