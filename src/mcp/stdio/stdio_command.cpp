#include "mcp/stdio/stdio_command.hpp"

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/host_command_env/host_command_env.hpp"

namespace ostrel::mcp {

std::expected<PreparedStdioCommand, std::string> prepare_stdio_command(const McpCallEnvironment& environment,
                                                                       std::string_view command) {
  const auto trimmed = infra::trim_whitespace(command);
  if (trimmed.empty()) return std::unexpected(std::string("MCP_COMMAND_REQUIRED"));
  PreparedStdioCommand prepared{.program = std::string(trimmed)};
  if ((trimmed == "uv" || trimmed == "uvx") && environment.managed_runtime_command) {
    auto managed = environment.managed_runtime_command(trimmed);
    if (!managed) return std::unexpected(managed.error());
    if (*managed) {
      prepared.program = (*managed)->program;
      prepared.managed = true;
      prepared.managed_environment = (*managed)->environment;
    }
  }
  return prepared;
}

namespace {

std::expected<void, std::string> check_variable(std::string_view name, std::string_view value) {
  const bool bad_name = name.empty() || name.find('=') != std::string_view::npos ||
                        name.find('\0') != std::string_view::npos;
  if (bad_name)
    return std::unexpected(fmt::format("MCP_ENV_KEY_INVALID: '{}' cannot be an environment variable name",
                                       infra::utf8_sanitize(name.substr(0, name.find('\0')))));
  if (value.find('\0') != std::string_view::npos)
    return std::unexpected(fmt::format("MCP_ENV_VALUE_INVALID: the value of '{}' holds a NUL character", name));
  return {};
}

}  // namespace

std::expected<void, std::string> apply_stdio_command_env(infra::ProcessSpec& child,
                                                         const std::map<std::string, std::string>& server_env,
                                                         const PreparedStdioCommand& prepared) {
  auto environment = infra::child_process_environment();
  // User commands are found on the host command environment's PATH; a server's own PATH wins.
  for (const auto& [name, value] : runtime::HOST_COMMAND_ENV().env_vars) environment[name] = value;
  for (const auto& [name, value] : server_env) {
    if (auto ok = check_variable(name, value); !ok) return ok;
    environment[name] = value;
  }
  if (prepared.managed) {
    for (const auto& [name, value] : prepared.managed_environment) {
      if (auto ok = check_variable(name, value); !ok) return ok;
      environment[name] = value;
    }
  }
  child.environment = std::move(environment);
  return {};
}

void log_stdio_command_resolution(std::string_view server_name, std::string_view phase, std::string_view command,
                                  std::string_view resolved_program, bool managed, std::string_view tool_name) {
  infra::log_event("INFO", "mcp.stdio.spawn",
                   {{"server", server_name},
                    {"phase", phase},
                    {"command", command},
                    {"resolved_command", resolved_program},
                    {"uses_managed_uv", managed},
                    {"tool_name", tool_name}});
}

void log_stdio_command_failure(std::string_view server_name, std::string_view phase, std::string_view command,
                               std::string_view resolved_program, bool managed, std::string_view tool_name,
                               const std::optional<std::string>& stderr_excerpt) {
  infra::log_event("WARN", "mcp.stdio.failure",
                   {{"server", server_name},
                    {"phase", phase},
                    {"command", command},
                    {"resolved_command", resolved_program},
                    {"uses_managed_uv", managed},
                    {"tool_name", tool_name},
                    {"stderr_excerpt", stderr_excerpt ? infra::Json(*stderr_excerpt) : infra::Json(nullptr)}});
}

std::string format_stdio_error(std::string_view message, const std::optional<std::string>& stderr_excerpt) {
  if (!stderr_excerpt) return std::string(message);
  return fmt::format("{}; stderr: {}", message, *stderr_excerpt);
}

}  // namespace ostrel::mcp
