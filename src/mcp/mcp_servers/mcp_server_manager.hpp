#pragma once
// The MCP server registry: the servers of the list file with their tool
// snapshots, the model-facing aliases resolved to a server and tool, and the
// changes (install, refresh, enable, disable, delete). The manager holds only
// the path of `servers.json`; every operation reads the file afresh and every
// change is one locked read-modify-write. Probes run before the lock is taken.
// Tests may build a manager over servers of their own, held in memory.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"
#include "mcp/mcp_servers/mcp_server_store.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

struct McpRoleSummary {
  std::size_t discovery = 0;
  std::size_t inspect = 0;
  std::size_t execute = 0;
  std::size_t unknown = 0;
  bool broker_like = false;  // execute tools together with discovery or inspect tools
  // "discovery={n}, inspect={n}, execute={n}, unknown={n}" with the zero counts
  // left out; empty without tools.
  std::string summary;
};

McpRoleSummary summarize_mcp_roles(const std::vector<McpToolSnapshot>& tools);


// One stored tool of one server, enabled or not, as the sidebar lists it.
struct McpToolCatalogItem {
  std::string alias_name;
  std::string original_name;
  std::string server_name;
  std::string description;
  bool server_enabled = true;
  std::string role;  // "discovery", "inspect", "execute" or "unknown"
};

// How the registry reaches a server when it installs, refreshes or enables it.
struct McpServerProbes {
  // The server's tool snapshots, or why there are none.
  std::function<McpProbeResult(std::string_view server_name, const McpServerTransport& transport,
                               const McpCallEnvironment& environment, const std::stop_token& stop)>
      probe;
};

// Replaces the probes of every manager; an empty member restores the default
// (the transports' listing).
void set_mcp_server_probes_for_tests(McpServerProbes probes);

// Starts a background refresh of the MCP schema index and returns at once.
void spawn_schema_index_refresh_after_state_change();

class McpServerManager {
 public:
  // Over `<user-data>/mcp/.state/servers.json`, the folder created when missing.
  static std::expected<McpServerManager, std::string> create();
  // Over the list at `state_path` (none: every listing is empty and every change fails).
  static McpServerManager at_path(std::optional<std::filesystem::path> state_path);
  // Servers of a test, held in memory; changes fail with "MCP_STATE_PATH_UNAVAILABLE".
  explicit McpServerManager(std::vector<McpServerInfo> servers) : fixed_servers_(std::move(servers)) {}

  const std::optional<std::filesystem::path>& state_path() const { return state_path_; }

  // Every server, sorted by name bytes; an unreadable list is logged and empty. Never fails.
  std::expected<std::vector<McpServerInfo>, std::string> list_servers() const;
  // Alias -> resolved call for the tools of the enabled servers.
  std::optional<std::map<std::string, runtime::ResolvedMcpToolCall>> snapshot_enabled_resolved_tool_calls() const;
  // The trimmed alias of an enabled server's tool, read from the list on every call.
  std::optional<runtime::ResolvedMcpToolCall> resolve_tool_alias(std::string_view alias) const;
  // Every stored tool of every server, disabled ones included, sorted by alias bytes (stable).
  std::vector<McpToolCatalogItem> list_tool_catalog_items() const;
  // The tools of the enabled servers as the model is offered them, named by alias.
  std::vector<llm::ToolDefinition> enabled_tool_definitions() const;
  static std::vector<llm::ToolDefinition> load_enabled_tool_definitions_from_state_path(
      const std::optional<std::filesystem::path>& state_path);

  static std::expected<McpServerTransport, std::string> normalize_install_transport(const McpInstallRequest& request);
  // Connects, initialises and lists the tools; a server without tools gives
  // "MCP_SERVER_HAS_NO_TOOLS: '{}' did not expose any tools".
  McpProbeResult probe_transport(std::string_view server_name, const McpServerTransport& transport,
                                 const McpCallEnvironment& environment, const std::stop_token& stop) const;

  // The new server, stored enabled with its probed tools; nothing is stored on any failure.
  std::expected<McpServerInfo, std::string> install_server_with_app(const McpInstallRequest& request,
                                                                    const McpCallEnvironment& environment,
                                                                    const std::stop_token& stop) const;
  // A failed probe is recorded in the server (no tools, the error kept), not returned.
  std::expected<McpServerInfo, std::string> refresh_server_with_app(std::string_view name,
                                                                    const McpCallEnvironment& environment,
                                                                    const std::stop_token& stop) const;
  // Probes every enabled server one after the other; a disabled server is not
  // started and its stored entry stays as it was.
  std::expected<std::vector<McpServerInfo>, std::string> refresh_servers_with_app(const McpCallEnvironment& environment,
                                                                                  const std::stop_token& stop) const;
  std::expected<McpServerInfo, std::string> set_server_enabled_with_app(std::string_view name, bool enabled,
                                                                        const McpCallEnvironment& environment,
                                                                        const std::stop_token& stop) const;
  // A built-in or official server (its row's `can_delete` false) is refused
  // with "MCP_SERVER_DELETE_FORBIDDEN: ..." and nothing changes.
  std::expected<void, std::string> delete_server(std::string_view name) const;

  // The built-in servers and the servers signed in with the Quillop
  // credential (mcp_builtin_servers.cpp). Probes run without the list's lock;
  // a result is stored only while its server still has the probed transport.
  // Rewrites each built-in server whose transport differs from its region's
  // (tools, last check and last error cleared); the file is written even when
  // nothing changed. A missing built-in server is not added.
  std::expected<void, std::string> update_builtin_server_urls() const;
  // Seeds the built-in entries, then probes at once every enabled built-in
  // server never checked since it was seeded or reset, and stores the results.
  std::expected<void, std::string> bootstrap_builtin_servers(const McpCallEnvironment& environment,
                                                             const std::stop_token& stop) const;
  // Probes at once every enabled credential-provider server and stores the
  // results (the schema index refresh started after); nothing is written without one.
  std::expected<void, std::string> refresh_credential_provider_servers_with_app(const McpCallEnvironment& environment,
                                                                               const std::stop_token& stop) const;
  // Every credential-provider server, disabled ones too, gets the sign-in
  // error and no tools, checked now.
  std::expected<void, std::string> mark_credential_provider_servers_auth_required() const;
  // The start-up probes of the enabled servers that are not built in (at most
  // four at once, 15 s each), stored with the start-up results change.
  std::expected<void, std::string> bootstrap_all_enabled_servers(const McpCallEnvironment& environment,
                                                                 const std::stop_token& stop) const;

  // Calls the resolved tool over the chat session's kept connection (a fresh
  // one outside a session); the server's result or a failure text, both with
  // the user's remembered secrets redacted (`infra/text/user_secrets.hpp`),
  // structured content, `_meta` and every nested string and key included.
  std::expected<infra::Json, std::string> call_resolved_tool_with_app(const runtime::ResolvedMcpToolCall& call,
                                                                      const infra::Json& arguments,
                                                                      std::string_view request_id,
                                                                      const McpCallEnvironment& environment,
                                                                      const std::stop_token& stop) const;

 private:
  McpServerManager() = default;
  std::vector<McpServerInfo> read_servers() const;
  std::expected<McpServersStateStore, std::string> read_store() const;

  std::optional<std::filesystem::path> state_path_;
  std::optional<std::vector<McpServerInfo>> fixed_servers_;
};

}  // namespace ostrel::mcp
