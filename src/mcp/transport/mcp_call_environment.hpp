#pragma once
// What an MCP call needs from the application beyond the server's own
// settings, as a small seam with a harmless default: no managed runtime (uv
// and uvx run as found on PATH). The Quillop credential of HTTP servers comes
// from runtime/quillop_credentials.hpp.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>


namespace ostrel::mcp {

// A stdio server's command mapped to the managed Python runtime: the program
// to start and the variables that runtime needs.
struct ManagedRuntimeCommand {
  std::string program;
  std::map<std::string, std::string> environment;
};

struct McpCallEnvironment {
  // Asked for "uv" and "uvx" only: the managed runtime's program, nothing to
  // run the command as found on PATH, or a failure text.
  std::function<std::expected<std::optional<ManagedRuntimeCommand>, std::string>(std::string_view command)>
      managed_runtime_command;
};

}  // namespace ostrel::mcp
