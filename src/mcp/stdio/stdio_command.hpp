#pragma once
// Preparing a stdio MCP server's child: the program to run (the commands "uv"
// and "uvx" mapped to the managed runtime's own copies), its environment, and
// the two structured log events of a stdio run. Log events name the program,
// never an argument or an environment value.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "infra/process/process.hpp"
#include "mcp/transport/mcp_call_environment.hpp"

namespace ostrel::mcp {

struct PreparedStdioCommand {
  std::string resolved_command;
  bool uses_managed_uv = false;  // the trimmed command is exactly "uv" or "uvx"
};

// The command trimmed; "MCP_COMMAND_REQUIRED" when it is blank. For "uv" and
// "uvx" with the application behind the call, the managed uv is installed and
// the managed Python version too when it is missing (their errors unchanged);
// then `resolve_stdio_command_path`.
std::expected<PreparedStdioCommand, std::string> prepare_stdio_command(
    const McpCallEnvironment& environment, const std::optional<std::string>& cwd, std::string_view command,
    const std::map<std::string, std::string>* server_env);

// The program to start: the runtime's uv folder is asked first (its error fails
// every command); "uv"/"uvx" give the managed programs; anything else is looked
// up along the server's PATH (else the host command environment's) and, when
// not found, is started as the trimmed text so the system's own search applies.
std::expected<std::string, std::string> resolve_stdio_command_path(
    std::string_view command, const std::map<std::string, std::string>* server_env,
    const std::optional<std::string>& cwd);

// The child's environment: the host command environment (the user's variables
// without the application's secrets, with the host PATH), then the server's
// entries, then for managed uv the cache and Python folders. A variable name
// that cannot be set fails the call; the text names the variable, never its value.
std::expected<void, std::string> apply_stdio_command_env(infra::ProcessSpec& child,
                                                         const std::map<std::string, std::string>& server_env,
                                                         bool uses_managed_uv);

// "mcp.stdio.spawn".
void log_stdio_command_resolution(std::string_view server_name, std::string_view phase, std::string_view command,
                                  std::string_view resolved_command, bool uses_managed_uv,
                                  const std::optional<std::string>& tool_name);

// "mcp.stdio.failure", a warning; a missing tool name or excerpt is written as "".
void log_stdio_command_failure(std::string_view server_name, std::string_view phase, std::string_view command,
                               std::string_view resolved_command, bool uses_managed_uv,
                               const std::optional<std::string>& tool_name,
                               const std::optional<std::string>& stderr_excerpt);

// The message, followed by "; stderr: " and the excerpt when there is a non-empty one,
// cleaned as outside text (the user's secrets redacted, cut with a mark).
std::string format_stdio_error(std::string_view message, const std::optional<std::string>& stderr_excerpt);

}  // namespace ostrel::mcp
