#pragma once
// Listing a server's tools over a fresh connection, and the start-up probes
// of the enabled servers: each bounded by 15 seconds, at most four at once.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"
#include "mcp/mcp_servers/mcp_server_store.hpp"
#include "mcp/mcp_servers/mcp_tool_definitions.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"

namespace ostrel::mcp {

inline constexpr std::chrono::seconds startup_probe_timeout{15};
inline constexpr std::size_t max_startup_probes_in_progress = 4;
// The server name the stdio conversion runs under; its aliases are dropped.
inline constexpr std::string_view probe_placeholder_server = "__probe__";

// The elements of a `tools` array in order: one whose `name` is not a string
// (or is empty) is skipped, as is a tool that runs only as a task (this client
// runs no tool tasks); the schema is "inputSchema", else "input_schema", else
// an empty object schema, a present null kept as null.
std::vector<McpStdioListedTool> read_listed_tool_records(std::string_view server_name, const infra::Json& tools);

// The server's tools: over HTTP the first page, over stdio every page, the
// stdio descriptions chosen as its snapshots choose them (trimmed description,
// else the title, else the name), the user's remembered secrets redacted from
// every text of the listing. Failures are the transport's own texts.
std::expected<std::vector<McpListedTool>, std::string> list_transport_tools(
    std::string_view server_name, const runtime::McpTransportConfig& transport,
    const McpCallEnvironment& environment, const std::stop_token& stop);

struct McpStartupProbeResult {
  std::string server_name;
  McpServerTransport transport;  // as it was when the probe started
  McpProbeResult result;
};

// One start-up probe: the listing bounded by 15 seconds from its start (then
// "MCP_PROBE_TIMEOUT: '{server}'" and the connection or child is dropped); an
// empty listing is a result, not an error.
McpStartupProbeResult probe_enabled_server(std::string_view server_name, const McpServerTransport& transport,
                                           const McpCallEnvironment& environment, const std::stop_token& stop);

struct McpStartupProbeTarget {
  std::string server_name;
  McpServerTransport transport;
};

using McpStartupProbe = std::function<McpStartupProbeResult(const McpStartupProbeTarget& target,
                                                            const std::stop_token& stop)>;

// Runs the probes with at most four in progress; a fifth starts only when one
// has finished. The results come in the order the probes finished.
std::vector<McpStartupProbeResult> run_startup_probes(const std::vector<McpStartupProbeTarget>& targets,
                                                      const McpStartupProbe& probe, const std::stop_token& stop);

// `run_startup_probes` with `probe_enabled_server`.
std::vector<McpStartupProbeResult> probe_enabled_servers(const std::vector<McpStartupProbeTarget>& targets,
                                                         const McpCallEnvironment& environment,
                                                         const std::stop_token& stop);

}  // namespace ostrel::mcp
