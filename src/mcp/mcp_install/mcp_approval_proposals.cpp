#include "mcp/mcp_install/mcp_approval_proposals.hpp"

#include <fmt/format.h>

#include <variant>

#include "infra/text/secret_redaction.hpp"
#include "mcp/mcp_install/mcp_inline_code.hpp"
#include "mcp/mcp_install/mcp_install_redaction.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

Json sorted_keys(const std::map<std::string, std::string>& map) {
  Json keys = Json::array();
  for (const auto& [key, value] : map) keys.push_back(key);  // std::map keeps them sorted
  return keys;
}

Json transport_details(const mcp::McpInstallTransport& transport) {
  if (const auto* http = std::get_if<mcp::McpStreamableHttpInstall>(&transport)) {
    const bool has_token = http->bearer_token && !http->bearer_token->empty();
    return {{"transport", "streamable_http"},
            {"url", summarize_mcp_url(http->url)},
            {"authentication",
             {{"has_bearer_token", has_token},
              {"credential_provider", http->credential_provider ? Json("quillop_access_key") : Json(nullptr)},
              {"header_names", sorted_keys(http->headers)}}}};
  }
  const auto& stdio = std::get<mcp::McpStdioInstall>(transport);
  // What the server runs is shown, its secrets hidden.
  Json args = Json::array();
  for (const auto& arg : stdio.args) args.push_back(arg);
  Json details{{"transport", "stdio"},
               {"args_count", stdio.args.size()},
               {"args", infra::redact_secret_arguments(args, redacted_value)},
               {"env", {{"configured", !stdio.env.empty()}, {"keys", sorted_keys(stdio.env)}}}};
  if (stdio.launcher == mcp::McpStdioLauncher::npx) {
    details["launcher"] = "npx";
    details["package"] = stdio.package.value_or("unknown");
  } else {
    details["launcher"] = "command";
    details["command"] = stdio.command.value_or("unknown");
  }
  return details;
}

std::string install_summary(const mcp::McpInstallRequest& request) {
  if (const auto* http = std::get_if<mcp::McpStreamableHttpInstall>(&request.transport))
    return fmt::format("Register streamable HTTP MCP server '{}' at {}", request.name, summarize_mcp_url(http->url));
  const auto& stdio = std::get<mcp::McpStdioInstall>(request.transport);
  if (stdio.launcher == mcp::McpStdioLauncher::npx)
    return fmt::format("Install MCP server '{}' via npx package '{}'", request.name, stdio.package.value_or("unknown"));
  return fmt::format("Install MCP server '{}' via command '{}'", request.name, stdio.command.value_or("unknown"));
}

}  // namespace

McpApproval build_mcp_install_approval(const mcp::McpInstallRequest& request) {
  Json proposal{{"summary", install_summary(request)},
                {"action", "install"},
                {"server", request.name},
                {"transport_details", transport_details(request.transport)},
                {"runtime_scope", "mcp_registry"},
                {"risk_level", "medium"},
                {"validation",
                 Json::array({"Validate the MCP server configuration and probe exposed tool schemas",
                  "Expose the new MCP tools on the next chat turn after installation succeeds"})},
                {"rollback", "Delete or disable the MCP server later to reverse this change."}};
  if (const auto* stdio = std::get_if<mcp::McpStdioInstall>(&request.transport);
      stdio && stdio->launcher == mcp::McpStdioLauncher::command && stdio->command &&
      stdio_command_runs_inline_code(*stdio->command, stdio->args)) {
    proposal["risk_level"] = "high";
    proposal["risk_reason"] = "The server is a shell or interpreter that runs the code given on its command line.";
  }
  return {fmt::format("Allow Ostrel to install MCP server '{}'?", request.name), std::move(proposal)};
}

McpApproval build_mcp_lifecycle_approval(std::string_view action, const std::optional<std::string>& server_name) {
  const std::string name = server_name.value_or("unknown");
  std::string summary;
  std::string question;
  std::string risk = "medium";
  std::string rollback;
  if (action == "enable") {
    summary = fmt::format("Enable MCP server '{}'.", name);
    question = fmt::format("Allow Ostrel to enable MCP server '{}'?", name);
    risk = "low";
    rollback = "Disable the server again later if needed.";
  } else if (action == "disable") {
    summary = fmt::format("Disable MCP server '{}'.", name);
    question = fmt::format("Allow Ostrel to disable MCP server '{}'?", name);
    risk = "low";
    rollback = "Enable the server again later to restore its tools.";
  } else if (action == "delete") {
    summary = fmt::format("Delete MCP server '{}'.", name);
    question = fmt::format("Allow Ostrel to delete MCP server '{}'?", name);
    rollback = "Reinstall the MCP server later if you need to restore it.";
  } else if (action == "refresh") {
    if (server_name) {
      summary = fmt::format("Refresh MCP server '{}' tool snapshot.", *server_name);
      question = fmt::format("Allow Ostrel to refresh MCP server '{}' tool snapshot?", *server_name);
    } else {
      summary = "Refresh installed MCP server tool snapshots.";
      question = "Allow Ostrel to refresh installed MCP server tool snapshots?";
    }
    rollback = "Refresh only updates cached tool metadata; it does not edit saved MCP server configs.";
  } else {
    summary = fmt::format("Mutate MCP server '{}'.", name);
    question = fmt::format("Allow Ostrel to mutate MCP server '{}'?", name);
    rollback = "Apply the opposite MCP action later if you need to revert it.";
  }
  Json proposal{{"summary", summary},
                {"action", std::string(action)},
                {"server", server_name ? Json(*server_name) : Json(nullptr)},
                {"runtime_scope", "mcp_registry"},
                {"risk_level", risk},
                {"validation", Json::array({"Update the managed MCP server registry",
                                            "Expose any MCP tool availability changes on the next chat turn"})},
                {"rollback", rollback}};
  return {std::move(question), std::move(proposal)};
}

}  // namespace ostrel::mcp
