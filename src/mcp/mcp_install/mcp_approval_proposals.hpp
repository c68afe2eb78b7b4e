#pragma once
// The question and proposal the user sees before an MCP server change. A
// proposal never holds a bearer token, a header value or an environment
// value: only whether they are set and the names.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"

namespace ostrel::mcp {

struct McpApproval {
  std::string question;
  infra::Json proposal;
};

McpApproval build_mcp_install_approval(const mcp::McpInstallRequest& request);

// "enable", "disable", "delete", "refresh" (with or without a name) or any other action.
McpApproval build_mcp_lifecycle_approval(std::string_view action, const std::optional<std::string>& server_name);

}  // namespace ostrel::mcp
