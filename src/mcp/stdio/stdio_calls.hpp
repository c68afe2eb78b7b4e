#pragma once
// A tool call or a tool listing on a fresh stdio server child: prepare the
// command, start the child, initialise it (at most 60 seconds, so a server that
// never answers cannot hold a call), make the one request (a tool call at most
// 600 seconds, each listing page 60) and end the child. Every failure after the
// session began carries its
// standard-error excerpt and writes one "mcp.stdio.failure" event; a stop ends
// every wait at once with "E_REQUEST_CANCELLED" and kills the child's group.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "mcp/transport/mcp_call_environment.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

inline constexpr std::chrono::seconds stdio_initialize_timeout{60};
// Each page of a listing may take this long, so a probe cannot hang.
inline constexpr std::chrono::seconds stdio_listing_timeout{60};

// The tool-call result as the MCP standard writes it: `content` always, and
// `structuredContent`, `isError` and `_meta` when the server sent them.
std::expected<infra::Json, std::string> call_stdio_tool(std::string_view server_name,
                                                        const runtime::McpStdioTransport& transport,
                                                        std::string_view tool_name, const infra::Json& arguments,
                                                        const McpCallEnvironment& environment, std::stop_token stop);

// A started and initialised stdio server that serves one request after
// another until it is closed; a connection kept for a chat session is one.
// A failed request (other than a stop) ends the child with the failure's
// event and text; a stop sends "notifications/cancelled" for the request in
// flight and ends the child.
class StdioServerSession {
 public:
  static std::expected<StdioServerSession, std::string> open(std::string_view server_name, std::string_view phase,
                                                             const runtime::McpStdioTransport& transport,
                                                             std::optional<std::string> tool_name,
                                                             const McpCallEnvironment& environment,
                                                             std::stop_token stop);
  StdioServerSession(StdioServerSession&&) noexcept;
  StdioServerSession& operator=(StdioServerSession&&) noexcept;
  ~StdioServerSession();

  std::expected<infra::Json, std::string> call_tool(std::string_view tool_name, const infra::Json& arguments,
                                                    std::stop_token stop);
  std::expected<infra::Json, std::string> list_tools(std::stop_token stop);
  // The child still runs and its session has not failed.
  bool alive() const;
  pid_t pid() const;
  // Closes the child's input and lets it exit (then kills its group).
  void close();

 private:
  struct State;
  explicit StdioServerSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The `tools` of every `tools/list` page, in order.
std::expected<infra::Json, std::string> list_stdio_tools(std::string_view server_name,
                                                         const runtime::McpStdioTransport& transport,
                                                         const McpCallEnvironment& environment, std::stop_token stop);

}  // namespace ostrel::mcp
