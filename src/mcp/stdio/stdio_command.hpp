#pragma once
// Preparing a stdio MCP server's child: the program to run (uv and uvx mapped
// to the managed runtime when the application has one), its environment, and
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
  std::string program;
  bool managed = false;  // uv or uvx mapped to the managed runtime
  std::map<std::string, std::string> managed_environment;
};

// The command trimmed; "MCP_COMMAND_REQUIRED" when it is blank. Without a
// managed runtime, uv and uvx run as found on PATH like any other command.
std::expected<PreparedStdioCommand, std::string> prepare_stdio_command(const McpCallEnvironment& environment,
                                                                       std::string_view command);

// The child's environment: the user's ordinary variables (without the
// application's own secrets) with the host command environment's PATH, then
// the server's entries, then the managed
// runtime's variables. A variable name that cannot be set fails the call; the
// text names the variable, never its value.
std::expected<void, std::string> apply_stdio_command_env(infra::ProcessSpec& child,
                                                         const std::map<std::string, std::string>& server_env,
                                                         const PreparedStdioCommand& prepared);

// "mcp.stdio.spawn".
void log_stdio_command_resolution(std::string_view server_name, std::string_view phase, std::string_view command,
                                  std::string_view resolved_program, bool managed, std::string_view tool_name);

// "mcp.stdio.failure", a warning.
void log_stdio_command_failure(std::string_view server_name, std::string_view phase, std::string_view command,
                               std::string_view resolved_program, bool managed, std::string_view tool_name,
                               const std::optional<std::string>& stderr_excerpt);

// The message, followed by "; stderr: " and the excerpt when there is one.
std::string format_stdio_error(std::string_view message, const std::optional<std::string>& stderr_excerpt);

}  // namespace ostrel::mcp
