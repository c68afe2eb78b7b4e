#pragma once
// The two servers that come with the application ("patent-search" and
// "web-search" on the region's connect service, both signed in with the
// user's Quillop credential), and the store changes that keep them and every
// other credential-provider server in step with the region and the
// credential. The manager operations that run these changes are declared in
// mcp_server_manager.hpp.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp_servers/mcp_server_store.hpp"
#include "mcp/mcp_servers/mcp_tool_probes.hpp"

namespace ostrel::mcp {

inline constexpr std::string_view mcp_auth_required_error =
    "MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key";

// The built-in entries for the current region, in order: "patent-search" at
// the connect base + "/2b0355/logic-mcp", "web-search" at "/d87db7/mcp"
// (one "/" between base and path), enabled, source "builtin", signed in with
// the credential provider; all four time stamps from one clock reading.
std::vector<McpServerEntry> builtin_mcp_server_entries();

// A source of "builtin" or "built_in" once trimmed and ASCII lower-cased.
bool counts_as_builtin(const McpServerEntry& entry);
// A streamable-HTTP transport with a credential provider set.
bool uses_credential_provider(const McpServerEntry& entry);

// One probe's outcome, with the transport it probed; applied only while the
// server still exists with that transport.
using McpRefreshItem = McpStartupProbeResult;

// The store changes. Each is applied under the list's lock by its caller.
// Start-up results: checked now; a success replaces the tools and clears the
// error; an error is recorded and the earlier tools are kept.
void apply_startup_results(McpServersStateStore& store, const std::vector<McpRefreshItem>& items);
// Built-in seeding: an absent entry is inserted; a present built-in one with
// another transport takes the entry's transport and loses its tools, last
// check and last error; any other (a user's server of that name) is left alone.
void seed_builtin_entries(McpServersStateStore& store, const std::vector<McpServerEntry>& entries);
// Built-in results: the probe result applied as a refresh applies it.
void apply_builtin_results(McpServersStateStore& store, const std::vector<McpRefreshItem>& items);
// Credential-provider results: a success replaces the tools; an error that
// names MCP_AUTH_REQUIRED empties them; any other error keeps them.
void apply_credential_provider_results(McpServersStateStore& store, const std::vector<McpRefreshItem>& items);

}  // namespace ostrel::mcp

namespace ostrel::mcp {

// The deferred start-up step: opens the list, bootstraps the built-in servers
// for the running application (a failure is logged and the step goes on),
// probes the enabled servers that are not built in, stores their results and
// starts the schema index refresh. Fails only when the list cannot be opened
// or the start-up results cannot be stored.
std::expected<void, std::string> run_mcp_startup_bootstrap(const std::stop_token& stop);

}  // namespace ostrel::mcp
