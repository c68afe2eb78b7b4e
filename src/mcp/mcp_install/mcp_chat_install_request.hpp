#pragma once
// The `mcp` tool's arguments, and the install request a chat may make from
// them: the chat-only refusals (managed-Python fields, stdio fields for an
// HTTP server, an unknown credential provider) and the trimming of every
// text. The registry makes the deeper transport checks when the approved
// install runs.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"

namespace ostrel::mcp {

struct McpToolArgs {
  std::string action;
  std::optional<std::string> name;
  std::optional<std::string> transport;
  std::optional<std::string> launcher;
  std::optional<std::string> package;
  std::optional<std::string> command;
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> cwd;
  std::optional<std::string> url;
  std::optional<std::string> bearer_token;
  std::optional<std::string> credential_provider;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::map<std::string, std::string>> env;

  static constexpr infra::RecordForm form{.name = "McpToolArgs", .positional = true, .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.optional("name", r.name);
    f.optional("transport", r.transport);
    f.optional("launcher", r.launcher);
    f.optional("package", r.package);
    f.optional("command", r.command);
    f.optional("args", r.args);
    f.optional("cwd", r.cwd);
    f.optional("url", r.url);
    f.optional("bearer_token", r.bearer_token);
    f.optional("credential_provider", r.credential_provider);
    f.optional("headers", r.headers);
    f.optional("env", r.env);
  }
};

// The arguments, or "MCP_ARGS_SCHEMA_ERROR: {the reader's description}".
std::expected<McpToolArgs, std::string> read_mcp_tool_args(const infra::Json& arguments);

// Trimmed and ASCII-lower-cased, then checked against "^[a-z0-9][a-z0-9_-]{1,63}$";
// else the structured INVALID_MCP_SERVER_NAME error.
std::expected<std::string, std::string> normalize_chat_mcp_server_name(const std::string& raw);

// None for an absent or blank value; "quillop_access_key" (trimmed, exact
// case) is the one provider; anything else is a structured error.
std::expected<std::optional<mcp::McpHttpCredentialProvider>, std::string> normalize_chat_mcp_credential_provider(
    const std::optional<std::string>& raw);

// The install request, or the first refusal (structured errors, or the plain
// "mcp.install requires ..." texts).
std::expected<mcp::McpInstallRequest, std::string> build_chat_mcp_install_request(const infra::Json& raw_arguments,
                                                                                  const McpToolArgs& args);

}  // namespace ostrel::mcp
