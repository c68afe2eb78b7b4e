#pragma once
// What an MCP call needs from the application beyond the server's own
// settings. With the application behind a call, the commands "uv" and "uvx"
// first make sure the managed runtime's uv and its Python are installed;
// without it (tests, tools run outside the app) the managed paths are used as
// they are. The Quillop credential of HTTP servers comes from
// runtime/quillop_credentials.hpp.

namespace ostrel::mcp {

struct McpCallEnvironment {
  bool with_application = false;
};

// The environment of calls made on the running application's behalf.
inline McpCallEnvironment application_call_environment() { return {.with_application = true}; }

}  // namespace ostrel::mcp
