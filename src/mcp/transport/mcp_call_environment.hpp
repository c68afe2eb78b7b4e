#pragma once
// What an MCP call needs from the application beyond the server's own
// settings. With the application behind a call, the commands "uv" and "uvx"
// first make sure the managed runtime's uv and its Python are installed;
// without it (tests, tools run outside the app) the managed paths are used as
// they are. The Quillop credential of HTTP servers comes from
// runtime/quillop_credentials.hpp. A call made for a chat session names it,
// and goes over the connection that session keeps to the server
// (mcp/connections/mcp_session_connections.hpp).
#include <string>

namespace ostrel::mcp {

struct McpCallEnvironment {
  bool with_application = false;
  std::string session_id;  // empty: a fresh connection for this one call
};

// The environment of calls made on the running application's behalf.
inline McpCallEnvironment application_call_environment() { return {.with_application = true}; }
// The same for a chat session's calls.
inline McpCallEnvironment session_call_environment(std::string session_id) {
  return {.with_application = true, .session_id = std::move(session_id)};
}

}  // namespace ostrel::mcp
