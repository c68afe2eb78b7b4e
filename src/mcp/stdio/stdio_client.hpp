#pragma once
// One MCP client session over a stdio transport: requests numbered from 0,
// each answered by the response with its id. Notifications from the server are
// skipped; its requests are answered at once (ping with an empty result,
// anything else with "Method not found"), so a server never waits on us.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/text/json.hpp"
#include "mcp/stdio/stdio_transport.hpp"

namespace ostrel::mcp {

struct StdioClientFailure {
  enum class Kind { failed, timed_out, cancelled };
  Kind kind = Kind::failed;
  std::string message;  // the client's text ("E_REQUEST_CANCELLED" when cancelled)
};

class McpStdioClient {
 public:
  explicit McpStdioClient(StdioTransport transport) : transport_(std::move(transport)) {}

  // initialize, then the initialized notification.
  std::expected<infra::Json, StdioClientFailure> initialize(std::string_view client_name,
                                                            std::string_view client_version,
                                                            infra::Deadline deadline, std::stop_token stop);
  // The `result` of the response to one request.
  std::expected<infra::Json, StdioClientFailure> request(std::string_view method, const infra::Json& params,
                                                         infra::Deadline deadline, std::stop_token stop);

  StdioTransport& transport() { return transport_; }
  // The id of the request sent last (none before the first).
  std::optional<long long> last_request_id() const {
    return next_id_ == 0 ? std::nullopt : std::optional<long long>(next_id_ - 1);
  }

 private:
  StdioTransport transport_;
  long long next_id_ = 0;
};

}  // namespace ostrel::mcp
