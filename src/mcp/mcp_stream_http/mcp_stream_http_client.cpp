#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/net/curl_library.hpp"
#include "infra/net/http_client.hpp"
#include "infra/net/sse.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/transport/json_rpc.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Headers the protocol sets itself; a configured header of one of these names is not sent.
constexpr std::array<std::string_view, 4> protocol_headers = {"content-type", "accept", "mcp-session-id",
                                                              "mcp-protocol-version"};

bool is_protocol_header(std::string_view name) {
  return std::ranges::any_of(protocol_headers,
                             [&](std::string_view reserved) { return infra::equals_ignore_ascii_case(name, reserved); });
}

bool is_event_stream(const infra::HttpResponse& response) {
  auto type = response.header("content-type");
  return type && infra::ascii_lowercase(*type).starts_with("text/event-stream");
}

std::string status_excerpt(std::string_view body) {
  const auto text = infra::utf8_sanitize(body);
  return infra::truncate_chars(infra::trim_whitespace(text), 300);
}

// What arrives for one POST: the response head, and the matching response once seen.
struct Exchange {
  const Json* wanted_id = nullptr;  // null for a notification
  long status = 0;
  bool event_stream = false;
  std::string body;
  std::size_t received = 0;
  bool too_large = false;
  infra::SseSplitter sse;
  std::optional<Json> response;
};

// Takes a parsed message (or a batch) and keeps the response to our id.
void take_message(Exchange& exchange, const Json& message) {
  if (message.is_array()) {
    for (const auto& item : message) take_message(exchange, item);
    return;
  }
  if (!exchange.response && exchange.wanted_id && is_jsonrpc_response(message) && message["id"] == *exchange.wanted_id)
    exchange.response = message;
}

// Reads event-stream bytes; false once the response is in (the rest is not needed).
bool take_stream_bytes(Exchange& exchange, std::string_view bytes) {
  for (const auto& event : exchange.sse.feed(bytes)) {
    if (event.data.empty()) continue;
    if (auto message = infra::parse_json_limited(event.data)) take_message(exchange, *message);
    if (exchange.response) return false;
  }
  return true;
}

}  // namespace

std::expected<StreamableHttpClient, std::string> build_streamable_http_client() {
  const auto& library = infra::curl_library();
  if (!library) return std::unexpected(fmt::format("MCP HTTP client unavailable: {}", library.error()));
  return StreamableHttpClient{};
}

std::expected<std::optional<std::string>, std::string> resolve_http_auth_token(
    const std::optional<std::string>& bearer_token, bool has_credential_provider,
    const AccessKeyLookup& signed_in_access_key) {
  if (bearer_token) {
    auto token = infra::trim_whitespace(*bearer_token);
    if (!token.empty()) return std::string(token);
  }
  if (!has_credential_provider) return std::nullopt;
  if (signed_in_access_key) {
    if (auto key = signed_in_access_key()) {
      auto trimmed = infra::trim_whitespace(*key);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return std::unexpected(std::string("MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key"));
}

McpStreamHttpClient::McpStreamHttpClient(StreamableHttpClient http, std::string endpoint,
                                         std::chrono::seconds request_timeout, std::optional<std::string> bearer_token)
    : http_(http),
      endpoint_(std::move(endpoint)),
      request_timeout_(std::max(request_timeout, minimum_request_timeout)),
      bearer_token_(std::move(bearer_token)) {}

McpStreamHttpClient McpStreamHttpClient::with_headers(std::map<std::string, std::string> headers) && {
  headers_ = std::move(headers);
  return std::move(*this);
}

infra::HttpRequest McpStreamHttpClient::session_request(std::string method, std::chrono::seconds timeout) const {
  infra::HttpRequest request;
  request.method = std::move(method);
  request.url = endpoint_;
  request.connect_timeout = http_.connect_timeout;
  request.total_timeout = infra::slow_constant(timeout);
  for (const auto& [name, value] : headers_) {
    if (is_protocol_header(name)) continue;
    if (bearer_token_ && infra::equals_ignore_ascii_case(name, "authorization")) continue;
    request.headers.emplace_back(name, value);
  }
  request.headers.emplace_back("Accept", "application/json, text/event-stream");
  if (bearer_token_) request.headers.emplace_back("Authorization", "Bearer " + *bearer_token_);
  if (session_id_) request.headers.emplace_back("mcp-session-id", *session_id_);
  if (protocol_version_) request.headers.emplace_back("mcp-protocol-version", *protocol_version_);
  return request;
}

std::expected<Json, std::string> McpStreamHttpClient::post(const Json& message, std::string_view method,
                                                           std::stop_token stop) {
  infra::HttpRequest request = session_request("POST", request_timeout_);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = infra::json_dump(message);

  Exchange exchange;
  const Json* id = message.contains("id") ? &message["id"] : nullptr;
  exchange.wanted_id = id;
  auto on_headers = [&](const infra::HttpResponse& head) {
    exchange.status = head.status;
    exchange.event_stream = is_event_stream(head);
    if (auto session = head.header("mcp-session-id"); session && !session->empty()) session_id_ = *session;
  };
  auto on_chunk = [&](std::string_view bytes) {
    exchange.received += bytes.size();
    if (exchange.received > mcp_max_message_bytes) {
      exchange.too_large = true;
      return false;
    }
    const bool success = exchange.status >= 200 && exchange.status < 300;
    if (success && exchange.event_stream) return take_stream_bytes(exchange, bytes);
    exchange.body.append(bytes);
    return true;
  };
  auto sent = infra::http_stream(request, on_chunk, stop, on_headers);
  if (!sent && !(sent.error().kind == infra::HttpErrorKind::aborted_by_callback && exchange.response)) {
    switch (sent.error().kind) {
      case infra::HttpErrorKind::cancelled:
        return std::unexpected(std::string("E_REQUEST_CANCELLED"));
      case infra::HttpErrorKind::timeout:
        return std::unexpected(
            fmt::format("MCP request '{}' timed out after {} seconds", method, request_timeout_.count()));
      case infra::HttpErrorKind::aborted_by_callback:
        if (exchange.too_large)
          return std::unexpected(fmt::format("MCP response to '{}' exceeds {} bytes", method, mcp_max_message_bytes));
        break;
      default:
        break;
    }
    return std::unexpected(fmt::format("MCP request '{}' failed: {}", method, sent.error().message));
  }
  if (sent) exchange.status = sent->status;
  if (exchange.status < 200 || exchange.status >= 300) {
    auto excerpt = status_excerpt(exchange.body);
    return std::unexpected(excerpt.empty()
                               ? fmt::format("MCP request '{}' failed with HTTP status {}", method, exchange.status)
                               : fmt::format("MCP request '{}' failed with HTTP status {}: {}", method,
                                             exchange.status, excerpt));
  }
  if (!id) return Json(nullptr);
  if (exchange.event_stream) {
    if (!exchange.response) {
      if (auto last = exchange.sse.finish(); last && !last->data.empty())
        if (auto parsed = infra::parse_json_limited(last->data)) take_message(exchange, *parsed);
    }
  } else if (!infra::is_all_whitespace(exchange.body)) {
    auto parsed = infra::parse_json_limited(exchange.body);
    if (!parsed) return std::unexpected(fmt::format("MCP response to '{}' is not valid JSON: {}", method, parsed.error()));
    take_message(exchange, *parsed);
  }
  if (!exchange.response) return std::unexpected(fmt::format("MCP server sent no response to '{}'", method));
  return std::move(*exchange.response);
}

std::expected<Json, std::string> McpStreamHttpClient::initialize(std::string_view client_name,
                                                                 std::string_view client_version,
                                                                 std::stop_token stop) {
  auto response = post(jsonrpc_request(0, "initialize", initialize_params(client_name, client_version)), "initialize",
                       stop);
  if (!response) return std::unexpected(response.error());
  auto result = jsonrpc_result(*response, "initialize");
  if (!result) return result;
  if (!result->is_object()) return std::unexpected(std::string("MCP initialize result is not an object"));
  if (auto version = result->find("protocolVersion"); version != result->end() && version->is_string())
    protocol_version_ = version->get<std::string>();
  return result;
}

std::expected<void, std::string> McpStreamHttpClient::notify_initialized(std::stop_token stop) {
  auto sent = post(jsonrpc_notification("notifications/initialized"), "notifications/initialized", stop);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

std::expected<Json, std::string> McpStreamHttpClient::request(std::string_view id, std::string_view method,
                                                              const Json& params, std::stop_token stop) {
  auto response = post(jsonrpc_request(Json(std::string(id)), method, params), method, stop);
  if (!response) return std::unexpected(response.error());
  return jsonrpc_result(*response, method);
}

void McpStreamHttpClient::end_session(std::stop_token stop) {
  if (!session_id_) return;
  if (!stop.stop_requested()) {
    // The answer does not matter: a server that cannot end sessions says 405,
    // one that already forgot the session 404.
    auto ended = infra::http_send(session_request("DELETE", minimum_request_timeout), stop);
    if (!ended) infra::log_args("INFO", "[mcp] ending the streamable-HTTP session failed: {}", ended.error().message);
  }
  session_id_.reset();
}

std::expected<McpStreamHttpClient, std::string> McpStreamHttpClient::connect(
    const runtime::McpStreamableHttpTransport& transport, const AccessKeyLookup& signed_in_access_key,
    std::stop_token stop) {
  auto http = build_streamable_http_client();
  if (!http) return std::unexpected(http.error());
  auto token = resolve_http_auth_token(transport.bearer_token, transport.credential_provider.has_value(),
                                       signed_in_access_key);
  if (!token) return std::unexpected(token.error());
  auto client = McpStreamHttpClient(*http, transport.url, mcp_request_timeout, std::move(*token))
                    .with_headers(transport.headers);
  auto initialized = client.initialize(mcp_client_name, mcp_client_version, stop);
  if (initialized)
    if (auto notified = client.notify_initialized(stop); !notified) initialized = std::unexpected(notified.error());
  if (!initialized) {
    // A session the server opened before the failure is ended all the same.
    client.end_session(stop);
    return std::unexpected(initialized.error());
  }
  return client;
}

std::expected<Json, std::string> McpStreamHttpClient::call_tool(const runtime::McpStreamableHttpTransport& transport,
                                                                std::string_view tool_name, const Json& arguments,
                                                                std::string_view request_id,
                                                                const AccessKeyLookup& signed_in_access_key,
                                                                std::stop_token stop) {
  auto client = connect(transport, signed_in_access_key, stop);
  if (!client) return std::unexpected(client.error());
  auto result = client->request(request_id, "tools/call", Json{{"name", tool_name}, {"arguments", arguments}}, stop);
  client->end_session(stop);
  return result;
}

}  // namespace ostrel::mcp
