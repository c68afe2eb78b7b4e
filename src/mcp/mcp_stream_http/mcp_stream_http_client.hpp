#pragma once
// The streamable-HTTP MCP client: each JSON-RPC message is one POST to the
// server's endpoint, answered by a JSON body or by an event stream in which the
// response arrives among notifications. The session id the server hands out
// at initialize is kept and sent with every later message. Each request is
// bounded by the client's time-out (never less than 5 seconds) and ends at
// once when the stop token fires ("E_REQUEST_CANCELLED").
//
// Tokens and header values never appear in an error text or a log line.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/net/http_client.hpp"
#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// The transfer settings every streamable-HTTP MCP request uses.
struct StreamableHttpClient {
  std::chrono::milliseconds connect_timeout{10000};
};

// Fails only when the HTTP library cannot be loaded.
std::expected<StreamableHttpClient, std::string> build_streamable_http_client();

// The signed-in user's access key, when there is one.
using AccessKeyLookup = std::function<std::optional<std::string>()>;

// The configured bearer token (trimmed) when it is not blank; else, with a
// credential provider, the signed-in access key (trimmed); else no token.
// A credential provider without a signed-in key fails with "MCP_AUTH_REQUIRED: ...".
std::expected<std::optional<std::string>, std::string> resolve_http_auth_token(
    const std::optional<std::string>& bearer_token, bool has_credential_provider,
    const AccessKeyLookup& signed_in_access_key);

class McpStreamHttpClient {
 public:
  // The floor of the per-request time-out.
  static constexpr std::chrono::seconds minimum_request_timeout{5};

  McpStreamHttpClient(StreamableHttpClient http, std::string endpoint, std::chrono::seconds request_timeout,
                      std::optional<std::string> bearer_token);

  // The client with its extra HTTP headers set to `headers`.
  McpStreamHttpClient with_headers(std::map<std::string, std::string> headers) &&;

  // Sends initialize and keeps the server's session id; the server's initialize result.
  std::expected<infra::Json, std::string> initialize(std::string_view client_name, std::string_view client_version,
                                                     std::stop_token stop);
  // Sends "notifications/initialized"; any 2xx status succeeds.
  std::expected<void, std::string> notify_initialized(std::stop_token stop);
  // One JSON-RPC request; the `result` member of its response.
  std::expected<infra::Json, std::string> request(std::string_view id, std::string_view method,
                                                  const infra::Json& params, std::stop_token stop);

  const std::optional<std::string>& session_id() const { return session_id_; }

  // Ends the server's session with DELETE and the session id, as the protocol
  // asks of a client that is done; whatever the server answers (405 from one
  // that cannot, 404 for a forgotten session) the client holds no session
  // afterwards. Nothing is sent without a session or once `stop` has fired.
  void end_session(std::stop_token stop);

  // One tool call on a fresh client and session: initialize, the initialized
  // notification, then `tools/call` with the arguments exactly as given
  // (whatever their JSON type) and the request id as the JSON-RPC id; the
  // session is ended once the call is answered or failed.
  static std::expected<infra::Json, std::string> call_tool(const runtime::McpStreamableHttpTransport& transport,
                                                           std::string_view tool_name, const infra::Json& arguments,
                                                           std::string_view request_id,
                                                           const AccessKeyLookup& signed_in_access_key,
                                                           std::stop_token stop);

  // A fresh client for the transport, initialised and notified, ready for
  // requests (the caller ends its session); a session opened before a failure is ended here.
  static std::expected<McpStreamHttpClient, std::string> connect(const runtime::McpStreamableHttpTransport& transport,
                                                                 const AccessKeyLookup& signed_in_access_key,
                                                                 std::stop_token stop);

 private:
  // A request to the endpoint with the configured and the session's headers.
  infra::HttpRequest session_request(std::string method, std::chrono::seconds timeout) const;

  // Posts one message. For a request, the response whose id matches; for a
  // notification, null once the server took it.
  std::expected<infra::Json, std::string> post(const infra::Json& message, std::string_view method,
                                               std::stop_token stop);

  StreamableHttpClient http_;
  std::string endpoint_;
  std::chrono::seconds request_timeout_;
  std::optional<std::string> bearer_token_;
  std::map<std::string, std::string> headers_;
  std::optional<std::string> session_id_;
  std::optional<std::string> protocol_version_;
};

}  // namespace ostrel::mcp
