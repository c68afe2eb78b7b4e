/*
 * Speaks the bridge protocol over a Beast WebSocket, and plain HTTP through separate one-request
 * connections. All WebSocket input passes through read_frame, which turns an asynchronous read
 * into a blocking call with a timeout. Callers that look for one particular answer or event put
 * other parsed frames into a shared pending list, and read_answer and wait_event search that list
 * before they touch the socket. Once a read fails, the client counts as closed for good.
 */
#include "support/bridge_client.hpp"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <stdexcept>

namespace ostrel::test {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// The io_context is declared before the stream that uses it, so it is destroyed after it. A
// pending read holds the address of this object and of its buffer, so both must outlive that read.
struct BridgeClient::Impl {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  bool closed = false;
  // Synchronous reads ignore the stream's expiry, so frames are read
  // asynchronously; a read whose time ran out stays pending for the next call.
  bool read_pending = false;
  // Set by the completion handler, together with read_error. While read_pending is true and this
  // is false, a read is still under way.
  bool read_done = false;
  beast::error_code read_error;
};

BridgeClient::BridgeClient(std::uint16_t port, Options options) : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
  beast::get_lowest_layer(impl_->ws).connect(endpoint);
  // Like a browser: the token and the first call go out at once, not after
  // the server's delayed acknowledgement of the first.
  beast::get_lowest_layer(impl_->ws).socket().set_option(tcp::no_delay(true));
  std::string host = options.host_header.empty() ? "127.0.0.1:" + std::to_string(port) : options.host_header;
  // Must be set before the handshake, which calls it to fill in the upgrade request. The origin is
  // captured by value, and an empty one leaves the header out.
  impl_->ws.set_option(websocket::stream_base::decorator([origin = options.origin_header](websocket::request_type& req) {
    if (!origin.empty()) req.set(http::field::origin, origin);
  }));
  beast::error_code ec;
  impl_->ws.handshake(host, "/bridge", ec);
  if (ec) throw std::runtime_error("bridge upgrade refused: " + ec.message());
}

// Drops the TCP connection without a WebSocket closing handshake.
BridgeClient::~BridgeClient() {
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).socket().close(ignored);
  if (impl_->read_pending) {
    // Let the pending read end on the closed socket before the stream goes away.
    impl_->ioc.restart();
    // Runs the aborted read's handler while the object it points to still exists; the limit keeps
    // a destructor from hanging.
    impl_->ioc.run_for(std::chrono::seconds(5));
  }
}

void BridgeClient::send_text(const std::string& text) {
  impl_->ws.text(true);
  impl_->ws.write(net::buffer(text));
}

void BridgeClient::send_token(const std::string& token) {
  send_text(infra::json_dump(infra::OrderedJson{{"token", token}}));
}

// At most one read is outstanding, since a WebSocket stream does not allow two at once. A call
// that times out leaves its read running, and the next call picks it up, so no partly received
// message is lost.
std::optional<std::string> BridgeClient::read_frame(std::chrono::milliseconds timeout) {
  if (impl_->closed) return std::nullopt;
  Impl* impl = impl_.get();
  if (!impl->read_pending) {
    impl->read_pending = true;
    impl->read_done = false;
    impl->ws.async_read(impl->buffer, [impl](beast::error_code ec, std::size_t) {
      impl->read_error = ec;
      impl->read_done = true;
    });
  }
  // An io_context that has run out of work stays stopped, and without the restart run_one_until
  // would return at once.
  impl->ioc.restart();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // One message can take several handlers, so the loop goes on until the read itself completes. A
  // result of 0 means that the time is up or no work is left.
  while (!impl->read_done && impl->ioc.run_one_until(deadline) > 0) {
  }
  if (!impl->read_done) return std::nullopt;
  impl->read_pending = false;
  // Any read error counts as closed, not only a proper close frame; close_code tells the two
  // apart.
  if (impl->read_error) {
    impl_->closed = true;
    return std::nullopt;
  }
  std::string text = beast::buffers_to_string(impl_->buffer.data());
  // Reads append to the buffer, so without this the next message would begin with the text of this
  // one.
  impl_->buffer.consume(impl_->buffer.size());
  return text;
}

// Reads and discards frames until the socket closes or the time is up. The dropped frames do not
// go to the pending list, so call this only when they are no longer needed.
bool BridgeClient::closed_by_server(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto frame = read_frame(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (impl_->closed) return true;
    if (!frame) return false;
  }
  return impl_->closed;
}

std::optional<std::uint16_t> BridgeClient::close_code() const {
  // Only this error means that a close frame was received. A connection that simply dropped has no
  // code to report.
  if (!impl_->closed || impl_->read_error != websocket::error::closed) return std::nullopt;
  return static_cast<std::uint16_t>(impl_->ws.reason().code);
}

std::int64_t BridgeClient::send_call(const std::string& command, const infra::OrderedJson& args) {
  auto id = next_id_++;
  infra::OrderedJson frame = infra::OrderedJson::object();
  frame["id"] = id;
  frame["cmd"] = command;
  frame["args"] = args;
  send_text(infra::json_dump(frame));
  return id;
}

namespace {
// Fills gaps instead of throwing: a missing "ok" counts as a failure, a missing value becomes
// null, and an error that is not a string becomes empty text.
BridgeAnswer to_answer(const infra::OrderedJson& frame) {
  BridgeAnswer answer;
  answer.ok = frame.value("ok", false);
  if (answer.ok) answer.value = frame.contains("value") ? frame["value"] : infra::OrderedJson();
  else answer.error = frame.contains("error") && frame["error"].is_string() ? frame["error"].get<std::string>() : "";
  return answer;
}
}  // namespace

BridgeAnswer BridgeClient::read_answer(std::int64_t id, std::chrono::milliseconds timeout) {
  // The answer may have been read already. If calls 1 and 2 are sent and 2 is awaited first, the
  // frame for 1 is put aside and found here later.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->contains("id") && (*it)["id"] == id) {
      auto answer = to_answer(*it);
      pending_.erase(it);
      return answer;
    }
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Running out of time throws, whereas wait_event returns nullopt.
    if (left.count() <= 0) throw std::runtime_error("no answer to call " + std::to_string(id));
    auto text = read_frame(left);
    if (!text) {
      if (impl_->closed) throw std::runtime_error("bridge closed while waiting for call " + std::to_string(id));
      continue;
    }
    auto frame = infra::ordered_json_parse(*text);
    if (!frame) throw std::runtime_error("malformed frame: " + *text);
    if (frame->contains("id") && (*frame)["id"] == id) return to_answer(*frame);
    pending_.push_back(std::move(*frame));
  }
}

// Looks only at newly read frames, not at those already put aside.
std::optional<std::string> BridgeClient::read_answer_frame(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto text = read_frame(left);
    if (!text) return text;
    auto frame = infra::ordered_json_parse(*text);
    // Text that does not parse, or is not an object, is handed back as it came, so a test can
    // inspect whatever the server sent.
    if (!frame || !frame->is_object() || !frame->contains("event")) return text;
    pending_.push_back(std::move(*frame));
  }
}

BridgeAnswer BridgeClient::call(const std::string& command, const infra::OrderedJson& args,
                                std::chrono::milliseconds timeout) {
  return read_answer(send_call(command, args), timeout);
}

std::optional<BridgeEvent> BridgeClient::wait_event(const std::string& name, std::chrono::milliseconds timeout) {
  // Searched from the oldest frame, so events of one name are returned in the order they arrived.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->value("event", "") == name) {
      BridgeEvent event{name, (*it)["payload"]};
      pending_.erase(it);
      return event;
    }
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto text = read_frame(left);
    if (!text) {
      if (impl_->closed) return std::nullopt;
      continue;
    }
    auto frame = infra::ordered_json_parse(*text);
    // An unreadable frame is skipped here, while read_answer throws on one.
    if (!frame) continue;
    if (frame->value("event", "") == name) return BridgeEvent{name, (*frame)["payload"]};
    pending_.push_back(std::move(*frame));
  }
}

HttpAnswer bridge_http_get(std::uint16_t port, const std::string& target, const std::string& host_header,
                           const std::string& accept_encoding) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  // The 11 stands for HTTP/1.1.
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, host_header.empty() ? "127.0.0.1:" + std::to_string(port) : host_header);
  if (!accept_encoding.empty()) request.set(http::field::accept_encoding, accept_encoding);
  // Asks the server to close afterwards, as the connection serves this one request.
  request.keep_alive(false);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return {static_cast<int>(response.result_int()), response.body(),
          std::string(response[http::field::content_type]),
          std::string(response["Content-Security-Policy"]),
          std::string(response[http::field::content_encoding]),
          std::string(response[http::field::cache_control])};
}

namespace {

// Connects `stream` to the bridge and sends one request without a body.
void send_bridge_request(beast::tcp_stream& stream, std::uint16_t port, http::verb method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> request(method, target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) request.set(name, value);
  request.keep_alive(false);
  http::write(stream, request);
}

}  // namespace

HttpExchange bridge_http_request(std::uint16_t port, const std::string& method, const std::string& target,
                                 const std::vector<std::pair<std::string, std::string>>& headers) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  send_bridge_request(stream, port, http::string_to_verb(method), target, headers);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raises Beast's default limit for responses to 512 MiB, so large files can be fetched whole.
  parser.body_limit(512 * 1024 * 1024);
  // An answer to HEAD may announce a length but carries no body; without this the parser would
  // wait for bytes that are not sent.
  if (method == "HEAD") parser.skip(true);
  http::read(stream, buffer, parser);
  auto response = parser.release();
  HttpExchange out{static_cast<int>(response.result_int()), response.body(), {}};
  // A header sent twice gives two entries.
  for (const auto& field : response) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return out;
}

StreamedAnswer bridge_http_stream(std::uint16_t port, const std::string& target,
                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                  const std::function<void(std::uint64_t)>& on_piece) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  send_bridge_request(stream, port, http::verb::get, target, headers);
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(std::uint64_t{1} << 40);  // no limit (Boost 1.74 misreads none)
  // Only the header is read here, so the status is known before any of the body is consumed.
  http::read_header(stream, buffer, parser);
  StreamedAnswer answer{static_cast<int>(parser.get().result_int()), 0};
  std::vector<char> piece(64 * 1024);
  while (!parser.is_done()) {
    // The parser moves the pointer and lowers the size as it writes, so both are set again for
    // each piece.
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    beast::error_code ec;
    http::read(stream, buffer, parser, ec);
    // need_buffer only reports that the piece is full. Any other error ends the loop, and the
    // answer then holds the length reached so far.
    if (ec && ec != http::error::need_buffer) break;
    // After the read, size is the unused room: 65536 offered with 1536 left adds 64000 bytes.
    answer.length += piece.size() - parser.get().body().size;
    on_piece(answer.length);
  }
  return answer;
}

}  // namespace ostrel::test
