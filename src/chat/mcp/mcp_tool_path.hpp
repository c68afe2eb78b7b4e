#pragma once
// A tool name that no built-in executor answers is an MCP alias: resolved for
// the request, its arguments brought through the input pipeline, refused when
// the capability already failed for good in this session, called on its
// server, post-processed, and its non-retryable failures remembered.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/text/json.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

std::expected<infra::Json, std::string> run_mcp_tool_call(const ToolCallContext& context);

// The session's bookkeeping after the call (post-processing included): a
// failure a retry cannot fix blocks the execute-role capability `cache_key`
// for the rest of the session, and the call (a failure text or a result that
// carries the error) becomes the structured "MCP_TOOL_UNAVAILABLE" error, as
// the refusals of the calls after it are. Anything else passes unchanged.
std::expected<infra::Json, std::string> settle_mcp_capability_outcome(runtime::ToolSessionState& session,
                                                                       const std::optional<std::string>& cache_key,
                                                                       std::expected<infra::Json, std::string> outcome);

// How the MCP path gets its server registry: a fresh manager per call.
using McpServerManagerFactory = std::function<std::expected<mcp::McpServerManager, std::string>()>;

// Makes the MCP path use `factory` for as long as it lives (tests build a
// registry of their own servers this way).
class ScopedMcpServerManagerFactory {
 public:
  explicit ScopedMcpServerManagerFactory(McpServerManagerFactory factory);
  ~ScopedMcpServerManagerFactory();
  ScopedMcpServerManagerFactory(const ScopedMcpServerManagerFactory&) = delete;
  ScopedMcpServerManagerFactory& operator=(const ScopedMcpServerManagerFactory&) = delete;

 private:
  McpServerManagerFactory replaced_;
};

}  // namespace ostrel::chat
