#pragma once
// The Quillop credentials the interface hands over (the API key it holds and
// the access key of the sign-in), and the servers that depend on them: marked
// as needing sign-in when no credential is left, re-probed in the background
// when one is. Keys live in memory only; nothing here logs or returns one.
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "mcp/mcp_servers/mcp_server_rows.hpp"

namespace ostrel::mcp {

// Stores the key (trimmed; blank or none empties the slot). Only when the
// stored value changed are the credential-provider servers brought in line,
// on the caller's thread up to the start of the background re-probe.
// Slot locks cannot be left unusable here, so neither fails today.
std::expected<void, std::string> sync_quillop_api_key_impl(std::optional<std::string> key);
std::expected<void, std::string> sync_quillop_access_key_impl(std::optional<std::string> key);

// No credential: every credential-provider server is marked as needing
// sign-in. A credential: the built-in servers are put back on their region's
// transports and the enabled credential-provider servers are re-probed on a
// background thread. Failures are logged as "auth.quillop_credential" WARN events.
void refresh_credential_provider_servers_with_current_credential();

// Replaces what a changed key runs (the function above); empty restores it.
void set_credential_change_refresh_for_tests(std::function<void()> refresh);

// The interface's explicit re-probe, awaited: every enabled credential-provider
// server probed, then every server's row. Dropping the sessions' MCP caches is the caller's.
std::expected<McpServerRows, std::string> sidebar_refresh_credential_provider_mcp_servers_impl(
    const McpCallEnvironment& environment, const std::stop_token& stop);

}  // namespace ostrel::mcp
