#pragma once
// What an install hands the registry: a server name and the transport asked
// for, and the checks that turn that transport into the one stored. Nothing
// here touches a file or the network.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"

namespace ostrel::mcp {

struct McpStdioInstall {
  McpStdioLauncher launcher = McpStdioLauncher::npx;
  std::optional<std::string> package;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::map<std::string, std::string> env;
};

struct McpStreamableHttpInstall {
  std::string url;
  std::optional<std::string> bearer_token;
  std::map<std::string, std::string> headers;
  std::optional<McpHttpCredentialProvider> credential_provider;
};

using McpInstallTransport = std::variant<McpStdioInstall, McpStreamableHttpInstall>;

struct McpInstallRequest {
  std::string name;
  McpInstallTransport transport;

  // One object: "name" (a text) and the transport's keys beside it, selected
  // by "transport" ("streamable_http" or "stdio"). Errors are the record
  // reader's ("missing field `url`", "unknown variant `sse`, expected
  // `streamable_http` or `stdio`"); keys of neither are ignored.
  static std::expected<McpInstallRequest, std::string> from_payload(const infra::OrderedJson& value);
};

// The transport to store, or the first refusal: "INVALID_MCP_URL: {reason}",
// "MCP_AUTH_CONFLICT: ...", "MCP_HEADER_NAME_REQUIRED", "MCP_HEADER_VALUE_REQUIRED: {name}",
// "MCP_HEADER_RESERVED: {name}", "INVALID_MCP_HEADER_NAME '{name}': {reason}",
// "INVALID_MCP_HEADER_VALUE '{name}': {reason}" (header names as given),
// "MCP_NPX_PACKAGE_REQUIRED", "MCP_COMMAND_REQUIRED", "MCP_ENV_KEY_REQUIRED".
std::expected<McpServerTransport, std::string> normalize_install_transport(const McpInstallTransport& transport);

}  // namespace ostrel::mcp
