/*
 * Speaks JSON-RPC to an MCP server over HTTP POST, taking each answer either as one JSON body or
 * as an event stream. open_mcp_http_client settles the token first, then builds the client,
 * initializes it and, when asked, sends the initialized notice. Requests run through request() and
 * exchange(), whose callbacks feed McpEventStreamReader or collect the body, and interpret_reply
 * turns the payload into a result or an error text. The session id is picked up from successful
 * response headers, kept under a mutex, and sent with later messages until end_session deletes the
 * session.
 */
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <limits>

#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/net/http_status_text.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/html_page_words.hpp"
#include "infra/text/utf8.hpp"
#include "infra/text/user_secrets.hpp"
#include "mcp/mcp_stream_http/mcp_gateway.hpp"
#include "mcp/transport/json_rpc.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// The client sets these three itself. request_headers leaves out configured headers of the same
// names, in any case, so each is sent once with the client's value.
constexpr std::array<std::string_view, 3> fixed_header_names = {"accept", "content-type", "mcp-protocol-version"};

bool is_fixed_header(std::string_view name) {
  return std::ranges::any_of(fixed_header_names,
                             [&](std::string_view fixed) { return infra::equals_ignore_ascii_case(name, fixed); });
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Tab and visible ASCII only.
bool is_plain_header_text(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

// A search inside the value, so parameters and case do not matter: "Text/Event-Stream;
// charset=utf-8" selects the stream. A missing or unprintable type means a plain JSON body.
bool selects_event_stream(const infra::HttpResponse& head) {
  auto type = head.header("content-type");
  if (!type || !is_plain_header_text(*type)) return false;
  return infra::ascii_lowercase(*type).find("text/event-stream") != std::string::npos;
}

std::string seconds_text(std::chrono::seconds timeout) { return fmt::format("{}s", timeout.count()); }

// A proxy's HTML error page is told by its words, not its markup.
std::string status_failure(std::string_view method, long status, std::string_view body) {
  const std::string status_line = infra::http_status_text(status);
  const auto page = infra::html_page_words(body, status_line);
  // Without page words the body itself is quoted, sanitized first because it may hold bytes that
  // are not UTF-8.
  return fmt::format("MCP {} failed: HTTP {} {}", method, status_line, page ? *page : infra::utf8_sanitize(body));
}

// Step 14 of reading a reply: gateway errors of trusted hosts first, then the
// JSON-RPC error, then the result.
// The result is moved out of the reply, never copied.
std::expected<Json, std::string> interpret_reply(std::string_view method, Json&& reply, bool trusted) {
  if (trusted)
    if (auto gateway = format_mcp_gateway_error(method, reply)) return std::unexpected(std::move(*gateway));
  const bool has_result = reply.is_object() && reply.contains("result");
  // For a host that is not trusted, a reply without "result" ends here even if it has an "error";
  // the error is then seen in the dumped JSON. A trusted host's reply goes on to the error branch
  // below.
  if (!has_result && !trusted)
    return std::unexpected(fmt::format("MCP {} response missing result: {}", method, infra::json_dump(reply)));
  if (reply.is_object())
    if (auto error = reply.find("error"); error != reply.end()) {
      std::int64_t code = 0;
      std::string message = "unknown error";
      if (error->is_object()) {
        if (auto c = error->find("code"); c != error->end() && c->is_number_integer()) {
          // An unsigned code above the signed 64-bit maximum does not fit `code`, so it stays 0
          // while the message is still used.
          if (!c->is_number_unsigned() ||
              c->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            code = c->get<std::int64_t>();
        }
        if (auto m = error->find("message"); m != error->end() && m->is_string()) message = m->get<std::string>();
      }
      return std::unexpected(fmt::format("MCP {} error {}: {}", method, code, message));
    }
  if (has_result) return std::move(reply["result"]);
  return std::unexpected(fmt::format("MCP {} response missing result", method));
}

// Tells the size of the parsed value from the raw byte count, which exchange() reports with a text
// of its own; both are held to the same limit.
std::string too_large_once_read(std::string_view method) {
  return fmt::format("MCP {} response would take more than {} bytes once read", method, mcp_max_message_bytes);
}

}  // namespace

std::expected<StreamableHttpClient, std::string> build_streamable_http_client() {
  auto cookies = infra::HttpCookieStore::create();
  if (!cookies) return std::unexpected(fmt::format("MCP HTTP client init failed: {}", cookies.error()));
  return StreamableHttpClient{.cookies = std::move(*cookies)};
}

std::expected<std::vector<std::string>, std::string> drain_sse_lines(infra::SseLineBuffer& buffer,
                                                                     std::string_view chunk) {
  auto lines = infra::take_utf8_sse_lines(buffer, chunk);
  if (!lines) return std::unexpected(fmt::format("MCP stream contains invalid UTF-8: {}", lines.error()));
  return lines;
}

// ---- the event-stream reader ----

std::expected<void, std::string> McpEventStreamReader::feed(std::string_view chunk) {
  auto lines = drain_sse_lines(buffer_, chunk);
  if (!lines) return std::unexpected(std::move(lines.error()));
  // Lines left in the chunk after the matching response are still walked, but take_data ignores
  // their events.
  for (const auto& line : *lines) take_line(line);
  return {};
}

// Collects one event until its empty line. "data: {"a":" and "data: 1}" followed by an empty line
// give one text with a line break between the halves. Other lines, such as "id:" or ":" comments,
// are ignored.
void McpEventStreamReader::take_line(std::string_view line) {
  // Trimming the end also removes the '\r' of a CRLF line; otherwise an empty line would not be
  // seen as the end of an event.
  line = infra::trim_whitespace_end(line);
  if (line.empty()) {
    // An unnamed event counts as "message". Any other name, such as "ping", has its data thrown
    // away, and both fields are cleared for the next event either way.
    if (!data_.empty() && (event_.empty() || event_ == "message")) take_data();
    data_.clear();
    event_.clear();
    return;
  }
  if (line.starts_with("event:")) {
    event_ = infra::trim_whitespace(line.substr(6));
  } else if (line.starts_with("data:")) {
    auto rest = infra::trim_whitespace(line.substr(5));
    // A blank data line adds nothing, not even a line break.
    if (rest.empty()) return;
    if (!data_.empty()) data_ += '\n';
    data_ += rest;
  }
}

// Parses the event's data only when it can change the answer: until one
// payload is in (the fallback), and afterwards only data that holds the
// request's id as a JSON string, until the matching response is in.
void McpEventStreamReader::take_data() {
  if (data_ == "[DONE]" || done()) return;
  const bool need_first = payloads_.empty();
  if (!need_first) {
    // Dumped as JSON, the id has its quotes and escapes as in the usual wire text: id 7 is
    // searched for as "7" with quotes, so a bare number 7 does not hit.
    const std::string quoted_id = infra::json_dump(Json(request_id_));
    if (data_.find(quoted_id) == std::string::npos) return;
  }
  // Data that is not JSON is dropped; a payload too large to hold may be the
  // response, so it ends the reading with a failure.
  auto read = infra::json_parse_within(data_, mcp_max_message_bytes);
  if (read.too_large) too_large_ = true;
  if (!read.value) return;
  auto& parsed = read.value;
  // The text search above can hit the id anywhere in the data, so the "id" member itself is
  // compared here. It must be a string: a numeric 7 does not answer the request "7".
  const bool matches = parsed->is_object() && parsed->contains("id") && (*parsed)["id"].is_string() &&
                       (*parsed)["id"].get_ref<const std::string&>() == request_id_;
  payloads_.push_back(std::move(*parsed));
  // An index, not a pointer, since payloads_ may move its elements as it grows.
  if (matches) matched_ = payloads_.size() - 1;
}

// Meant to be called once, after the last feed(), as the chosen payload is moved out of the
// reader.
std::expected<Json, std::string> McpEventStreamReader::finish() {
  if (!data_.empty()) take_data();  // a last event without its empty line, whatever its name
  data_.clear();
  // Checked before any payload is chosen: the payload that was too large may have been the
  // response, so the fallback must not stand in for it.
  if (too_large_) return std::unexpected(too_large_once_read(method_));
  if (matched_) return std::move(payloads_[*matched_]);
  if (payloads_.empty()) return std::unexpected(std::string("MCP stream returned no JSON-RPC payload"));
  // No payload carried the id, so the first one is the answer; interpret_reply then judges whether
  // it has a result.
  return std::move(payloads_.front());
}

// ---- the client ----

McpStreamHttpClient::McpStreamHttpClient(StreamableHttpClient http, std::string url, std::uint64_t timeout_seconds,
                                         std::optional<std::string> auth_token)
    : http_(std::move(http)),
      url_(std::move(url)),
      timeout_(static_cast<std::chrono::seconds::rep>(std::max(timeout_seconds, minimum_timeout_seconds))),
      auth_token_(std::move(auth_token)) {}

McpStreamHttpClient McpStreamHttpClient::with_headers(std::map<std::string, std::string> headers) && {
  // Whatever the user configured for the server is theirs (an "X-Org-Id" as
  // much as an "X-Api-Key"): no text from the server carries a value back.
  for (const auto& [name, value] : headers)
    if (!is_fixed_header(name)) infra::remember_user_secret(value);
  // Configured headers with fixed names stay in the map and are left out when a request is built.
  headers_ = std::move(headers);
  return std::move(*this);
}

// Drops a "Bearer " prefix because request_headers adds its own: "Bearer abc" and "abc" both give
// "abc". Only the two spellings tested here are removed, and a blank token means no Authorization
// header.
std::optional<std::string> McpStreamHttpClient::auth_token_without_bearer() const {
  if (!auth_token_) return std::nullopt;
  std::string_view token = infra::trim_whitespace(*auth_token_);
  if (token.size() >= 7 && (token.starts_with("Bearer ") || token.starts_with("bearer ")))
    token = infra::trim_whitespace(token.substr(7));
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

// Returns a copy made under the lock, so the caller can use it while another thread stores a new
// id.
std::optional<std::string> McpStreamHttpClient::cached_session_id() const {
  std::lock_guard lock(session_->mutex);
  return session_->id;
}

void McpStreamHttpClient::update_session_id_from_headers(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  auto found = std::ranges::find_if(
      headers, [](const auto& header) { return infra::equals_ignore_ascii_case(header.first, "mcp-session-id"); });
  // A missing, unprintable or blank header leaves the known id in place. The printable check
  // matters because the value is sent back as a request header.
  if (found == headers.end() || !is_plain_header_text(found->second)) return;
  auto id = infra::trim_whitespace(found->second);
  if (id.empty()) return;
  std::lock_guard lock(session_->mutex);
  session_->id = std::string(id);
}

// Built anew for each message, so a session id learned from one reply goes out with the next
// request.
std::vector<std::pair<std::string, std::string>> McpStreamHttpClient::request_headers(std::string_view method) const {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [name, value] : headers_)
    if (!is_fixed_header(name)) headers.emplace_back(name, value);
  if (auto token = auth_token_without_bearer()) headers.emplace_back("Authorization", "Bearer " + *token);
  // "initialize" opens a session, so it carries no id from an earlier one.
  if (method != "initialize")
    if (auto session = cached_session_id()) headers.emplace_back("mcp-session-id", *session);
  headers.emplace_back("Accept", "application/json, text/event-stream");
  headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("mcp-protocol-version", std::string(mcp_protocol_version));
  return headers;
}

// The configured timeout bounds idle time, not the whole exchange, so a long stream that keeps
// sending is not cut off by it.
infra::HttpRequest McpStreamHttpClient::post_request(std::string_view method, std::string body) const {
  return infra::HttpRequest{.method = "POST",
                            .url = url_,
                            .headers = request_headers(method),
                            .body = std::move(body),
                            .connect_timeout = http_.connect_timeout,
                            .idle_timeout = infra::slow_constant(std::chrono::milliseconds(timeout_)),
                            .cookies = http_.cookies};
}

std::expected<Json, std::string> McpStreamHttpClient::request(std::string_view method, std::string_view id,
                                                              const Json& params, std::stop_token stop) {
  // initialize() and call_tool() both come through here, so the cleaning below covers their
  // failures; a success passes unchanged. notify_initialized does not take this path and cleans
  // its own text.
  auto answer = exchange(method, id, params, stop);
  // A server's words may quote the token or header it was sent: no failure
  // text leaves the client with one, nor longer than a few thousand characters.
  if (!answer) answer = std::unexpected(infra::clean_outside_text(answer.error()));
  return answer;
}

std::expected<Json, std::string> McpStreamHttpClient::exchange(std::string_view method, std::string_view id,
                                                               const Json& params, std::stop_token stop) {
  const Json message = {{"jsonrpc", "2.0"}, {"id", std::string(id)}, {"method", method}, {"params", params}};
  const infra::HttpRequest http = post_request(method, infra::json_dump(message));
  const bool trusted = is_trusted_mcp_gateway_endpoint(url_);

  // The callbacks below write these locals and the code after http_stream reads them, so they must
  // outlive that call.
  bool head_seen = false;
  long status = 0;
  bool event_stream = false;
  std::string body;
  std::size_t received = 0;
  bool too_large = false;
  std::optional<std::string> stream_failure;
  McpEventStreamReader reader{std::string(id), std::string(method)};
  auto on_headers = [&](const infra::HttpResponse& head) {
    head_seen = true;
    status = head.status;
    // On a failure status the session id is left alone and event_stream stays false, so the body
    // is collected as text for the error message.
    if (!is_success(status)) return;
    update_session_id_from_headers(head.headers);
    event_stream = selects_event_stream(head);
  };
  auto on_chunk = [&](std::string_view bytes) {
    // Raw bytes are counted for both kinds of body before any is kept, so the chunk that crosses
    // the limit is neither stored nor parsed.
    received += bytes.size();
    if (received > mcp_max_message_bytes) {
      too_large = true;
      return false;
    }
    if (!is_success(status) || !event_stream) {
      body.append(bytes);
      return true;
    }
    if (auto fed = reader.feed(bytes); !fed) {
      stream_failure = std::move(fed.error());
      return false;
    }
    // Stops at the response: a server holding the stream open afterwards
    // must not turn a delivered result into a failure.
    return !reader.done();
  };
  auto sent = infra::http_stream(http, on_chunk, stop, on_headers);
  bool body_complete = sent.has_value();
  if (!sent) {
    const auto& error = sent.error();
    // Cancellation is tested first, so a stopped request reports E_REQUEST_CANCELLED whatever the
    // callbacks had noted.
    if (error.kind == infra::HttpErrorKind::cancelled) return std::unexpected(std::string("E_REQUEST_CANCELLED"));
    // Returning false from on_chunk also arrives as an error. The two flags hold the real cause
    // and are read before the transport's own message.
    if (too_large)
      return std::unexpected(fmt::format("MCP {} response exceeds {} bytes", method, mcp_max_message_bytes));
    if (stream_failure) return std::unexpected(std::move(*stream_failure));
    // The one abort that counts as success: the reader had what it needed and on_chunk stopped the
    // transfer. It falls through to reader.finish() below.
    const bool ended_by_reader = error.kind == infra::HttpErrorKind::aborted_by_callback && reader.done();
    if (!ended_by_reader) {
      // No head means the server never answered, so the texts speak of the request; after a head
      // the failure lies in reading the reply.
      if (!head_seen) {
        if (error.kind == infra::HttpErrorKind::timeout)
          return std::unexpected(fmt::format("MCP {} request timeout after {}", method, seconds_text(timeout_)));
        return std::unexpected(fmt::format("MCP request failed: {}", error.message));
      }
      if (!is_success(status)) {
        body.clear();  // an unreadable body counts as empty
      } else if (event_stream) {
        if (error.kind == infra::HttpErrorKind::timeout)
          return std::unexpected(fmt::format("MCP stream timeout after {}", seconds_text(timeout_)));
        return std::unexpected(fmt::format("MCP stream error: {}", error.message));
      } else {
        // A plain body cut short cannot be trusted to be whole JSON, so it fails here without a
        // parse.
        return std::unexpected(fmt::format("MCP {} response JSON parse failed: {}", method, error.message));
      }
    }
  }
  // Without a header callback the status comes from the finished response. It was 0 while chunks
  // came in, so they were collected as text in `body`.
  if (body_complete && !head_seen) status = sent->status;
  if (!is_success(status)) {
    // A trusted host's gateway error takes the place of the bare HTTP status; a body that holds
    // none falls back to the status text.
    if (trusted)
      if (auto gateway = parse_mcp_gateway_error_body(method, body)) return std::unexpected(std::move(*gateway));
    return std::unexpected(status_failure(method, status, body));
  }
  if (event_stream) {
    // Also reached when the stream ended without the matching id; finish() then falls back to the
    // first payload or reports that there was none.
    auto payload = reader.finish();
    if (!payload) return std::unexpected(std::move(payload.error()));
    return interpret_reply(method, std::move(*payload), trusted);
  }
  auto reply = infra::json_parse_within(body, mcp_max_message_bytes);
  std::string().swap(body);  // read: the text is not held beside its value
  if (reply.too_large) return std::unexpected(too_large_once_read(method));
  if (!reply.value) return std::unexpected(fmt::format("MCP {} response JSON parse failed: {}", method, reply.error));
  return interpret_reply(method, std::move(*reply.value), trusted);
}

std::expected<Json, std::string> McpStreamHttpClient::initialize(std::string_view client_name,
                                                                 std::string_view client_version,
                                                                 std::stop_token stop) {
  // By the time this returns, exchange() has stored any session id from the response headers,
  // which notify_initialized depends on.
  return request("initialize", mcp_initialize_id, initialize_params(client_name, client_version), stop);
}

std::expected<void, std::string> McpStreamHttpClient::notify_initialized(std::stop_token stop) {
  if (!cached_session_id()) return {};  // a server without sessions is not notified
  constexpr std::string_view method = "notifications/initialized";
  // A notification has no "id", so no JSON-RPC answer is read and the HTTP status alone decides
  // success.
  const Json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", Json::object()}};
  bool head_seen = false;
  long status = 0;
  std::string body;
  auto on_headers = [&](const infra::HttpResponse& head) {
    head_seen = true;
    status = head.status;
    if (is_success(status)) update_session_id_from_headers(head.headers);
  };
  auto on_chunk = [&](std::string_view bytes) {
    // Stopping here makes http_stream report an error although the server accepted. With status
    // 202, for example, the code below passes the error branch and returns success by the status.
    if (is_success(status)) return false;  // the body of an accepted notification is not read
    if (body.size() + bytes.size() > mcp_max_message_bytes) return false;
    body.append(bytes);
    return true;
  };
  auto sent = infra::http_stream(post_request(method, infra::json_dump(message)), on_chunk, stop, on_headers);
  if (!sent) {
    const auto& error = sent.error();
    if (error.kind == infra::HttpErrorKind::cancelled) return std::unexpected(std::string("E_REQUEST_CANCELLED"));
    if (!head_seen) {
      if (error.kind == infra::HttpErrorKind::timeout)
        return std::unexpected(fmt::format("MCP {} request timeout after {}", method, seconds_text(timeout_)));
      return std::unexpected(fmt::format("MCP request failed: {}", error.message));
    }
    // The transfer broke off, so the partial body is dropped and the failure text names the status
    // alone.
    if (!is_success(status)) body.clear();
  } else if (!head_seen) {
    status = sent->status;
  }
  if (is_success(status)) return {};
  return std::unexpected(infra::clean_outside_text(status_failure(method, status, body)));
}

std::expected<Json, std::string> McpStreamHttpClient::call_tool(std::string_view tool_name, const Json& arguments,
                                                                std::string_view id, std::stop_token stop) {
  // Arguments go out as given and the server's result comes back as it is; only transport, gateway
  // and JSON-RPC errors become failures here.
  return request("tools/call", id, Json{{"name", tool_name}, {"arguments", arguments}}, stop);
}

// `id` must be the one the cancelled request was sent with, as the server finds the request by it.
// There is no return value: a failure is only logged, since the caller is already stopping.
void McpStreamHttpClient::notify_cancelled(std::string_view id) {
  constexpr std::string_view method = "notifications/cancelled";
  const Json message = {{"jsonrpc", "2.0"},
                        {"method", method},
                        {"params", {{"requestId", std::string(id)}, {"reason", "E_REQUEST_CANCELLED"}}}};
  infra::HttpRequest request = post_request(method, infra::json_dump(message));
  // The caller's token has fired already; a short bound of its own keeps the stop prompt.
  request.total_timeout = infra::slow_constant(cancel_notice_timeout);
  // The idle limit is removed so that the total limit set above is the one that applies.
  request.idle_timeout.reset();
  // The empty stop token never fires, unlike the caller's, which would end this send before it
  // began.
  auto sent = infra::http_send(request, {});
  if (!sent) infra::log_args("INFO", "[mcp] telling the server of a cancelled request failed: {}", sent.error().message);
}

void McpStreamHttpClient::end_session(std::stop_token stop) {
  auto session = cached_session_id();
  // The session test comes first, so a call made before any session exists does not use up the
  // flag. After that, exchange(true) lets only the first of several callers go on.
  if (!session || ended_->exchange(true)) return;
  // A caller that is already stopping sends nothing, yet the flag set above stays set.
  if (stop.stop_requested()) return;
  // The name passed here only steers the headers: being other than "initialize", it brings the
  // session id along. The HTTP verb is still POST until the next line.
  infra::HttpRequest request = post_request("DELETE", {});
  request.method = "DELETE";
  // Uses the minimum timeout in place of the client's own, which may be much longer, so closing
  // does not wait on a slow server.
  request.idle_timeout = infra::slow_constant(std::chrono::seconds(minimum_timeout_seconds));
  auto ended = infra::http_send(request, stop);
  if (!ended) infra::log_args("INFO", "[mcp] ending the streamable-HTTP session failed: {}", ended.error().message);
}

std::expected<OpenedMcpHttpClient, std::string> open_mcp_http_client(
    const runtime::McpStreamableHttpTransport& transport, std::uint64_t timeout_seconds, McpAfterInitialize after,
    std::stop_token stop) {
  // The sign-in first: a server that cannot be signed in to needs no HTTP stack (libcurl is loaded on first use).
  auto token = resolve_http_auth_token(transport);
  if (!token) return std::unexpected(std::move(token.error()));
  auto http = build_streamable_http_client();
  if (!http) return std::unexpected(std::move(http.error()));
  auto client =
      McpStreamHttpClient(std::move(*http), transport.url, timeout_seconds, std::move(*token)).with_headers(transport.headers);
  auto initialized = client.initialize(mcp_client_name, mcp_client_version, stop);
  if (initialized && after == McpAfterInitialize::notify)
    if (auto notified = client.notify_initialized(stop); !notified) initialized = std::unexpected(notified.error());
  if (!initialized) {
    // A session the server opened before the failure is ended all the same.
    client.end_session(stop);
    return std::unexpected(std::move(initialized.error()));
  }
  // The client is moved out together with the server's initialize result, and ending the session
  // passes to whoever holds it.
  return OpenedMcpHttpClient{std::move(client), std::move(*initialized)};
}

}  // namespace ostrel::mcp
