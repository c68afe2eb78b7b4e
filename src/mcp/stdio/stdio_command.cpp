/*
 * Turns a configured server command into a program path and a child environment, and writes the
 * log events and error text of a run. prepare_stdio_command installs what uv needs before it
 * resolves the path; the uses_managed_uv flag it returns is the one apply_stdio_command_env and
 * the log functions take. Failures come back as text in std::expected. The functions keep no state
 * of their own: PATH and the user's variables are read from the host command environment on each
 * call.
 */
#include "mcp/stdio/stdio_command.hpp"

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/text/user_secrets.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/host_command_env/host_command_env.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"

namespace ostrel::mcp {

namespace {

// The match is exact and case-sensitive: "uvx" counts, while "uv run" or "/usr/bin/uv" is resolved
// like other commands and gets no managed folders.
bool is_managed_uv_command(std::string_view trimmed) { return trimmed == "uv" || trimmed == "uvx"; }

// Installs what "uv" and "uvx" run on: the runtime's uv, and its Python.
std::expected<void, std::string> ensure_managed_uv_runtime() {
  // The first failure ends the chain, so Python is not touched when uv could not be set up.
  if (auto bootstrap = runtime::ensure_bootstrap(); !bootstrap) return std::unexpected(bootstrap.error());
  const auto version = runtime::managed_python_version();
  auto available = runtime::managed_python_available(version);
  if (!available) return std::unexpected(available.error());
  // The test above catches a check that failed; this one a check that worked and answered no. Only
  // the second leads to an install.
  if (!*available) {
    if (auto installed = runtime::ensure_python(version); !installed) return std::unexpected(installed.error());
  }
  return {};
}

std::expected<void, std::string> check_variable(std::string_view name, std::string_view value) {
  // In a NAME=value entry an '=' would end the name early and a NUL would end the whole entry, so
  // either would set something other than what was asked for.
  const bool bad_name = name.empty() || name.find('=') != std::string_view::npos ||
                        name.find('\0') != std::string_view::npos;
  // The name is shown up to its first NUL: "A", NUL, "B" is reported as 'A'. Without a NUL, find
  // gives npos and substr keeps the whole name.
  if (bad_name)
    return std::unexpected(fmt::format("MCP_ENV_KEY_INVALID: '{}' cannot be an environment variable name",
                                       infra::utf8_sanitize(name.substr(0, name.find('\0')))));
  if (value.find('\0') != std::string_view::npos)
    return std::unexpected(fmt::format("MCP_ENV_VALUE_INVALID: the value of '{}' holds a NUL character", name));
  return {};
}

}  // namespace

std::expected<PreparedStdioCommand, std::string> prepare_stdio_command(
    const McpCallEnvironment& environment, const std::optional<std::string>& cwd, std::string_view command,
    const std::map<std::string, std::string>* server_env) {
  const auto trimmed = infra::trim_whitespace(command);
  const bool uses_managed_uv = is_managed_uv_command(trimmed);
  // Without the application the install is skipped, yet the returned flag stays true, so the child
  // can still be given the uv folders.
  if (uses_managed_uv && environment.with_application) {
    if (auto ready = ensure_managed_uv_runtime(); !ready) return std::unexpected(ready.error());
  }
  auto resolved = resolve_stdio_command_path(command, server_env, cwd);
  if (!resolved) return std::unexpected(resolved.error());
  return PreparedStdioCommand{.resolved_command = std::move(*resolved), .uses_managed_uv = uses_managed_uv};
}

std::expected<std::string, std::string> resolve_stdio_command_path(
    std::string_view command, const std::map<std::string, std::string>* server_env,
    const std::optional<std::string>& cwd) {
  auto uv_path = runtime::runtime_uv_path();
  if (!uv_path) return std::unexpected(uv_path.error());
  auto uvx_path = runtime::runtime_uvx_path();
  if (!uvx_path) return std::unexpected(uvx_path.error());

  std::optional<std::string> search_path;
  // The server's PATH wins even when it is empty, because only a missing entry falls through to
  // the host's. With neither, search_path stays unset.
  if (server_env) {
    if (auto found = server_env->find("PATH"); found != server_env->end()) search_path = found->second;
  }
  if (!search_path) {
    const auto& host = runtime::HOST_COMMAND_ENV().env_vars;
    if (auto found = host.find("PATH"); found != host.end()) search_path = found->second;
  }

  const auto trimmed = infra::trim_whitespace(command);
  if (trimmed == "uvx") return infra::path_text(*uvx_path);
  if (trimmed == "uv") return infra::path_text(*uv_path);
  if (trimmed.empty()) return std::unexpected(std::string("MCP_COMMAND_REQUIRED"));
  std::optional<std::filesystem::path> working_dir;
  if (cwd) working_dir = std::filesystem::path(*cwd);
  auto found = runtime::resolve_command_for_env(trimmed, search_path, working_dir);
  if (!found) return infra::utf8_sanitize(trimmed);
  return infra::path_text(*found);
}

std::expected<void, std::string> apply_stdio_command_env(infra::ProcessSpec& child,
                                                         const std::map<std::string, std::string>& server_env,
                                                         bool uses_managed_uv) {
  // The user's variables (never the application's secrets) with the host PATH.
  auto environment = infra::child_process_environment();
  // Later writes win. With PATH=/a in the base, /b from the host and /c from the server, the child
  // ends up with /c.
  for (const auto& [name, value] : runtime::HOST_COMMAND_ENV().env_vars) environment[name] = value;
  for (const auto& [name, value] : server_env) {
    if (auto ok = check_variable(name, value); !ok) return ok;
    environment[name] = value;
  }
  // The uv step works on a copy, so every early return leaves child as it was. Only the
  // environment is moved back; another field changed in the copy would be lost.
  infra::ProcessSpec prepared = child;
  prepared.environment = std::move(environment);
  if (uses_managed_uv) {
    auto cache_root = infra::runtime_cache_dir();
    if (!cache_root) return std::unexpected(cache_root.error());
    if (auto applied = runtime::apply_uv_env_to_command(prepared, *cache_root); !applied) return applied;
  }
  child.environment = std::move(prepared.environment);
  return {};
}

void log_stdio_command_resolution(std::string_view server_name, std::string_view phase, std::string_view command,
                                  std::string_view resolved_command, bool uses_managed_uv,
                                  const std::optional<std::string>& tool_name) {
  // An absent tool name becomes "", so the event has the same keys whether or not a tool is being
  // called.
  infra::log_event("INFO", "mcp.stdio.spawn",
                   {{"server", server_name},
                    {"phase", phase},
                    {"command", command},
                    {"resolved_command", resolved_command},
                    {"uses_managed_uv", uses_managed_uv},
                    {"tool_name", tool_name.value_or("")}});
}

void log_stdio_command_failure(std::string_view server_name, std::string_view phase, std::string_view command,
                               std::string_view resolved_command, bool uses_managed_uv,
                               const std::optional<std::string>& tool_name,
                               const std::optional<std::string>& stderr_excerpt) {
  // Carries the spawn event's six fields under the same keys, so the two can be lined up in the
  // log, and adds the excerpt and a fixed status.
  infra::log_event("WARN", "mcp.stdio.failure",
                   {{"server", server_name},
                    {"phase", phase},
                    {"command", command},
                    {"resolved_command", resolved_command},
                    {"uses_managed_uv", uses_managed_uv},
                    {"tool_name", tool_name.value_or("")},
                    {"stderr_excerpt", stderr_excerpt.value_or("")},
                    {"status", "failed"}});
}

std::string format_stdio_error(std::string_view message, const std::optional<std::string>& stderr_excerpt) {
  // The child's words may quote a secret of its environment or arguments.
  if (!stderr_excerpt || stderr_excerpt->empty()) return infra::clean_outside_text(message);
  // Joined before cleaning, so redaction and the cut cover the whole text: "timed out" with the
  // excerpt "bad key" is cleaned as "timed out; stderr: bad key".
  return infra::clean_outside_text(fmt::format("{}; stderr: {}", message, *stderr_excerpt));
}

}  // namespace ostrel::mcp
