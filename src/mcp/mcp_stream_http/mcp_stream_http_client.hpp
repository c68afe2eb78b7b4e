#pragma once
// The streamable-HTTP MCP client: each JSON-RPC message is one POST to the
// server's endpoint, answered by a JSON body or by an event stream in which the
// response arrives among notifications. One client serves any number of
// requests: the session id the server hands out, the cookies it sets and the
// protocol version belong to the client, and end_session closes it.
//
// The time-out bounds the wait for each response head and each silence
// between event-stream chunks (never the whole exchange) and is never less
// than 5 seconds; a stop of the caller's token ends any wait at once with
// "E_REQUEST_CANCELLED". Tokens, configured header values and the values of
// the URL's credential query parameters never appear in an error text or a
// log line, not even where the server's words quote them (they are redacted,
// and the server's words cut, by infra/text/user_secrets.hpp).
//
// Failure texts (the method is the request's JSON-RPC method):
//   "MCP HTTP client init failed: {error}"
//   "MCP {method} request timeout after {N}s"      no response head in time
//   "MCP request failed: {error}"                  not sent (connection, TLS, URL, header)
//   "MCP {method} failed: HTTP {status} {reason} {body}"
//   "MCP {method} response JSON parse failed: {error}"
//   "MCP {method} response exceeds 67108864 bytes"
//   "MCP stream timeout after {N}s", "MCP stream error: {error}",
//   "MCP stream contains invalid UTF-8: {error}", "MCP stream returned no JSON-RPC payload"
//   "MCP {method} response missing result: {reply}" (any host but a trusted gateway)
//   "MCP {method} error {code}: {message}", "MCP {method} response missing result"
//   the gateway texts of mcp_gateway.hpp for a trusted gateway host.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/net/http_client.hpp"
#include "infra/net/sse.hpp"
#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// How long each caller waits for a response head or a stream chunk.
inline constexpr std::uint64_t mcp_listing_timeout_seconds = 20;
inline constexpr std::uint64_t mcp_tool_call_timeout_seconds = 600;
// Install checks and the server-name fetch: initialize only.
inline constexpr std::uint64_t mcp_handshake_timeout_seconds = 10;

inline constexpr std::string_view mcp_initialize_id = "mcp-init";
inline constexpr std::string_view mcp_tools_list_id = "mcp-tools-list";

// The HTTP side every message of one client shares: its cookie store.
struct StreamableHttpClient {
  std::chrono::milliseconds connect_timeout{10000};
  std::shared_ptr<infra::HttpCookieStore> cookies;
};

// A new HTTP client with its own cookie store, or "MCP HTTP client init failed: {error}".
std::expected<StreamableHttpClient, std::string> build_streamable_http_client();

// Appends `chunk` to the line buffer and returns the complete lines (ended by
// CR LF, LF or a CR alone); a line that is not UTF-8 fails with
// "MCP stream contains invalid UTF-8: {description}".
std::expected<std::vector<std::string>, std::string> drain_sse_lines(infra::SseLineBuffer& buffer,
                                                                     std::string_view chunk);

// The event-stream reader of one response: lines in, JSON-RPC payloads out.
// An empty line ends an event; "event:" names it, "data:" lines (trimmed) are
// joined by line feeds; data "[DONE]", data that is not JSON and events named
// other than "message" are dropped; other lines are ignored. Data that would
// take more than mcp_max_message_bytes once read ends the reading.
class McpEventStreamReader {
 public:
  McpEventStreamReader(std::string request_id, std::string method)
      : request_id_(std::move(request_id)), method_(std::move(method)) {}

  // Reads one chunk; fails with the drain_sse_lines text.
  std::expected<void, std::string> feed(std::string_view chunk);
  // Whether the response with the request's id has arrived (reading may stop).
  bool has_response() const { return matched_.has_value(); }
  // Whether reading should stop: the response is in, or data too large to read came.
  bool done() const { return has_response() || too_large_; }
  // At the end of the body: the payload whose `id` is the request's id, else
  // the first one, else "MCP stream returned no JSON-RPC payload"; after data
  // too large to read, that failure. Data left without its closing empty
  // line still counts; an unfinished last line not. Called once: the payload
  // is moved out.
  std::expected<infra::Json, std::string> finish();

 private:
  void take_line(std::string_view line);
  void take_data();

  std::string request_id_;
  std::string method_;
  infra::SseLineBuffer buffer_;
  std::string event_;
  std::string data_;
  std::vector<infra::Json> payloads_;
  std::optional<std::size_t> matched_;
  bool too_large_ = false;
};

class McpStreamHttpClient {
 public:
  static constexpr std::uint64_t minimum_timeout_seconds = 5;

  // `timeout_seconds` of 5 or less gives 5. `auth_token` may carry "Bearer ".
  McpStreamHttpClient(StreamableHttpClient http, std::string url, std::uint64_t timeout_seconds,
                      std::optional<std::string> auth_token);

  // The client with its extra HTTP headers replaced by `headers`.
  McpStreamHttpClient with_headers(std::map<std::string, std::string> headers) &&;

  // initialize (id "mcp-init"); the server's initialize result.
  std::expected<infra::Json, std::string> initialize(std::string_view client_name, std::string_view client_version,
                                                     std::stop_token stop);
  // "notifications/initialized", sent only when the server handed out a
  // session id; any 2xx status succeeds.
  std::expected<void, std::string> notify_initialized(std::stop_token stop);
  // One JSON-RPC request; the `result` member of its response (null included).
  std::expected<infra::Json, std::string> request(std::string_view method, std::string_view id,
                                                  const infra::Json& params, std::stop_token stop);
  // tools/call of the tool's name on its server, the arguments as given.
  std::expected<infra::Json, std::string> call_tool(std::string_view tool_name, const infra::Json& arguments,
                                                    std::string_view id, std::stop_token stop);

  // "notifications/cancelled" for the request `id`, after a stop ended the
  // wait for its answer, so the server may stop working on it. Sent whatever
  // the caller's token says, bounded by cancel_notice_timeout; the answer does
  // not matter.
  void notify_cancelled(std::string_view id);
  static constexpr std::chrono::milliseconds cancel_notice_timeout{2000};

  // Ends the server's session with DELETE and the session id, as the protocol
  // asks of a client that is done; the answer does not matter (405 from a
  // server that cannot, 404 for a forgotten session). Sent once, and not at
  // all without a session or once `stop` has fired.
  void end_session(std::stop_token stop);

  // The token to send: trimmed, one leading "Bearer " or "bearer " dropped
  // (then trimmed again); none when that leaves nothing.
  std::optional<std::string> auth_token_without_bearer() const;
  std::optional<std::string> cached_session_id() const;
  // Keeps the first "mcp-session-id" of a response, trimmed, unless it holds
  // a byte outside tab and 0x20..0x7E or is blank; the id is never cleared.
  void update_session_id_from_headers(const std::vector<std::pair<std::string, std::string>>& headers);
  // The headers of a message to `method`, in the order sent: the extra
  // headers, Authorization, "mcp-session-id" (never on initialize), then
  // Accept, Content-Type and "mcp-protocol-version", which replace any extra
  // header of the same name.
  std::vector<std::pair<std::string, std::string>> request_headers(std::string_view method) const;
  std::chrono::seconds timeout() const { return timeout_; }

 private:
  struct SessionSlot {
    std::mutex mutex;
    std::optional<std::string> id;
  };

  infra::HttpRequest post_request(std::string_view method, std::string body) const;
  // The request itself; `request` cleans its failure texts.
  std::expected<infra::Json, std::string> exchange(std::string_view method, std::string_view id,
                                                   const infra::Json& params, std::stop_token stop);

  StreamableHttpClient http_;
  std::string url_;
  std::chrono::seconds timeout_;
  std::optional<std::string> auth_token_;
  std::map<std::string, std::string> headers_;
  // Shared by copies of the client.
  std::shared_ptr<SessionSlot> session_ = std::make_shared<SessionSlot>();
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};

// What a caller does after initialize.
enum class McpAfterInitialize { nothing, notify };

// A client for the transport, opened the one way every caller opens it: the
// HTTP client, the token (resolve_http_auth_token), the transport's URL and
// headers, initialize and, when asked, the notification. The initialize
// result comes with it. A session opened before a failure is ended here.
struct OpenedMcpHttpClient {
  McpStreamHttpClient client;
  infra::Json initialize_result;
};
std::expected<OpenedMcpHttpClient, std::string> open_mcp_http_client(
    const runtime::McpStreamableHttpTransport& transport, std::uint64_t timeout_seconds, McpAfterInitialize after,
    std::stop_token stop);

}  // namespace ostrel::mcp
