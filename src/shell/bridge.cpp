#include "shell/bridge.hpp"

#include <utility>  // boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <fmt/core.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "infra/log/log.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/user_secrets.hpp"
#include "shell/open_file_body.hpp"
#include "shell/ui_assets.hpp"

namespace ostrel::shell {

using infra::IpcJson;
using infra::EventEmitter;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
// Sockets on the io_context's own executor type, so that no completion on
// them goes through a type-erased executor.
using IoExecutor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, IoExecutor>;

// Named rather than anonymous: the sessions of the bridge queue these.
namespace bridge_io {

// A frame to write: `head`, then `body` as it lies when there is one (a
// command's kept answer text, which is not copied), then `tail`.
struct OutgoingFrame {
  std::string head;
  JsonText body;
  std::string_view tail;

  std::size_t size() const { return head.size() + (body ? body->size() : 0) + tail.size(); }
};

}  // namespace bridge_io

using bridge_io::OutgoingFrame;

namespace {

std::string_view to_std(beast::string_view text) { return {text.data(), text.size()}; }

using namespace std::chrono_literals;

// Before its token a socket may send only the small token frame; after it, one
// limit per frame.
constexpr std::size_t max_token_frame_bytes = 4096;
constexpr std::size_t max_frame_bytes = 256u * 1024u * 1024u;
// What a socket's read buffer keeps between frames.
constexpr std::size_t kept_read_buffer_bytes = 64u * 1024u;
// A socket that has not shown its token by then is closed.
constexpr auto token_deadline = 5s;
// Connections without a token yet (HTTP requests and upgraded sockets); a new
// one past this closes the oldest, so idle connections cannot lock a window out.
constexpr std::size_t max_unauthenticated_connections = 64;
// Answers and events waiting behind the frame being written to a client that
// does not read; past this the socket is closed.
constexpr std::size_t max_queued_bytes = 64u * 1024u * 1024u;
// After a failed accept (out of descriptors and the like), wait before the next.
constexpr auto accept_retry_delay = 100ms;

// {"id": <id>, "ok": true, "value": <value_json>}, compact, as json_dump writes it.
OutgoingFrame value_answer_frame(const IpcJson& id, JsonText value_json) {
  return {R"({"id":)" + infra::json_dump(id) + R"(,"ok":true,"value":)", std::move(value_json), "}"};
}

OutgoingFrame answer_frame(const IpcJson& id, const CommandResult& result) {
  if (result) return value_answer_frame(id, std::make_shared<const std::string>(infra::json_dump(*result)));
  IpcJson answer = IpcJson::object();
  answer["id"] = id;
  answer["ok"] = false;
  // A failure may quote a server's words: never with the user's keys, never unbounded.
  answer["error"] = infra::clean_outside_text(result.error());
  return {infra::json_dump(answer), {}, {}};
}

// The end of the JSON value starting at `at` (after white space), found by
// its brackets and quotes alone, so a value that does not parse (a lone
// surrogate escape, nesting past the limit) is still passed over. npos when
// the text ends first.
std::size_t end_of_raw_value(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
      if (at >= text.size()) return std::string_view::npos;
      if (depth == 0) return at + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return at;  // the end of the enclosing object
      if (--depth == 0) return at + 1;
    } else if (depth == 0 && c == ',') {
      return at;
    }
  }
  return depth == 0 ? at : std::string_view::npos;
}

// The "id" of a call frame that does not parse as a whole, read from its own
// member when that member parses; null when there is none to read.
IpcJson id_of_unreadable_frame(std::string_view text) {
  const auto skip_space = [&](std::size_t at) { return text.find_first_not_of(" \t\r\n", at); };
  std::size_t at = skip_space(0);
  if (at == std::string_view::npos || text[at] != '{') return nullptr;
  for (;;) {
    at = skip_space(at + 1);
    if (at == std::string_view::npos || text[at] != '"') return nullptr;
    const std::size_t key_end = end_of_raw_value(text, at);
    if (key_end == std::string_view::npos) return nullptr;
    const std::string_view key = text.substr(at, key_end - at);
    at = skip_space(key_end);
    if (at == std::string_view::npos || text[at] != ':') return nullptr;
    const std::size_t value_at = skip_space(at + 1);
    if (value_at == std::string_view::npos) return nullptr;
    const std::size_t value_end = end_of_raw_value(text, value_at);
    if (value_end == std::string_view::npos) return nullptr;
    if (key == R"("id")") {
      auto id = infra::parse_ordered_json_limited(text.substr(value_at, value_end - value_at));
      return id && !id->is_structured() ? *id : IpcJson(nullptr);
    }
    at = skip_space(value_end);
    if (at == std::string_view::npos || text[at] != ',') return nullptr;
  }
}

std::string event_text(std::string_view event, const IpcJson& payload) {
  IpcJson frame = IpcJson::object();
  frame["event"] = event;
  frame["payload"] = payload;
  return infra::json_dump(frame);
}

}  // namespace

// Named rather than anonymous: Bridge::Impl holds an Outbox, and a member of
// a class with linkage may not have a type of an anonymous namespace.
namespace bridge_io {

class WsSession;

// The one way other threads (the main executor, command tasks, event emitters)
// reach a socket: the frame is posted to the io thread, which writes it when
// the session still exists. Those threads hold only a weak pointer, never the
// session itself, so a session always ends on the io thread or together with
// the io_context. Once closed, frames are dropped and nothing more enters the
// io_context.
//
// A frame sent on the io thread itself (the answer of a call that ran there)
// is written at once when no frame posted before it is still waiting, so it
// overtakes nothing and skips a turn of the io loop.
class Outbox {
 public:
  explicit Outbox(net::io_context& ioc) : ioc_(&ioc) {}

  void send(std::weak_ptr<WsSession> session, OutgoingFrame frame);
  void send(std::weak_ptr<WsSession> session, std::string text) { send(std::move(session), OutgoingFrame{std::move(text), {}, {}}); }

  // Runs `call` on the io thread; dropped once the bridge has stopped.
  void post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (ioc_) net::post(*ioc_, std::move(call));
  }

  void close() {
    std::lock_guard lock(mutex_);
    ioc_ = nullptr;
  }

 private:
  std::mutex mutex_;
  net::io_context* ioc_;
  // Frames posted and not yet handed to their session. The posted handlers
  // run only inside the io loop, which ends before the Impl holding this
  // outbox is destroyed.
  std::atomic<std::size_t> posted_{0};
};

}  // namespace bridge_io

using bridge_io::Outbox;

// Handlers pending in the io_context point at the Impl without owning it, so
// no reference cycle keeps it alive after the bridge is gone.
struct Bridge::Impl {
  explicit Impl(BridgeServices s) : services(s) {}

  BridgeServices services;
  std::atomic<std::uint16_t> port{0};
  // Read once before the io thread starts; only read afterwards.
  std::vector<std::string> service_origins;
  std::mutex sinks_mutex;
  std::set<std::uint64_t> sink_ids;
  bool stopped = false;
  // Used on the io thread only: connections without a token, oldest first,
  // each with how to close it.
  std::map<std::uint64_t, std::function<void()>> unauthenticated;
  std::uint64_t next_connection = 0;
  // Declared after the members above: destroying the context destroys pending
  // handlers and with them the sessions, which still use those members.
  // stop() destroys it, so every socket is closed once stop() returns.
  std::optional<net::io_context> ioc{std::in_place, 1};
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>(*ioc);
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> accept_retry;
  std::thread thread;

  bool host_allowed(std::string_view host) const {
    auto p = port.load();
    return host == fmt::format("127.0.0.1:{}", p) || host == fmt::format("localhost:{}", p);
  }
  // Browsers always send Origin on a WebSocket; a local non-browser client may not.
  bool origin_allowed(std::string_view origin) const {
    if (origin.empty()) return true;
    auto url = infra::parse_url(origin);
    if (!url || url->scheme != "http" || url->port != port.load() || url->path != "/" || url->has_credentials ||
        url->has_query || url->has_fragment) {
      return false;
    }
    return url->host == "127.0.0.1" || infra::equals_ignore_ascii_case(url->host, "localhost");
  }

  std::optional<std::uint64_t> attach_sink(EventEmitter::WindowSink sink) {
    std::lock_guard lock(sinks_mutex);
    if (stopped) return std::nullopt;
    auto id = services.app.events.attach_window(std::move(sink));
    sink_ids.insert(id);
    return id;
  }
  void detach_sink(std::uint64_t id) {
    std::lock_guard lock(sinks_mutex);
    if (sink_ids.erase(id)) services.app.events.detach_window(id);
  }

  // Counts a connection that has no token yet; closes the oldest one past the cap.
  std::uint64_t admit(std::function<void()> close) {
    if (unauthenticated.size() >= max_unauthenticated_connections) {
      auto oldest = unauthenticated.extract(unauthenticated.begin());
      oldest.mapped()();
    }
    auto id = next_connection++;
    unauthenticated.emplace(id, std::move(close));
    return id;
  }
  void release(std::optional<std::uint64_t>& admission) {
    if (admission) unauthenticated.erase(*admission);
    admission.reset();
  }

  void do_accept();
};

namespace bridge_io {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Socket&& socket, Bridge::Impl* impl) : ws_(std::move(socket)), impl_(impl) {}
  ~WsSession() {
    impl_->release(admission_);
    if (sink_id_) impl_->detach_sink(*sink_id_);
  }

  void start(http::request<http::string_body> request) {
    admission_ = impl_->admit([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drop();
    });
    token_timer_.expires_after(token_deadline);
    token_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (!ec && self && !self->label_) self->drop();
    });
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // One frame per message: cut into 4 KB frames, a longer answer would wait
    // on the client's delayed acknowledgement between its pieces.
    ws_.auto_fragment(false);
    ws_.read_message_max(max_token_frame_bytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

  // Runs on the io thread.
  void queue_write(OutgoingFrame frame) {
    if (closing_) return;
    queued_bytes_ += frame.size();
    queue_.push_back(std::move(frame));
    if (queue_.size() == 1) return write_next();
    if (queued_bytes_ - queue_.front().size() > max_queued_bytes) {
      infra::log_args("WARN", "[bridge] window {} does not read its answers; closing its socket", label_.value_or("?"));
      drop();
    }
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) return;
    // The frame is read where it lies; the buffer is emptied once it is handled.
    std::string_view text(static_cast<const char*>(buffer_.cdata().data()), buffer_.size());
    if (!label_) {
      const bool authenticated = authenticate(text);
      buffer_.consume(buffer_.size());
      if (!authenticated) {
        closing_ = true;
        token_timer_.cancel();
        ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {});
        return;
      }
      impl_->release(admission_);
      token_timer_.cancel();
      ws_.read_message_max(max_frame_bytes);
    } else {
      handle_call(text);
      buffer_.consume(buffer_.size());
      // The room a large frame (a file sent as bytes) needed is not held for the socket's life.
      if (buffer_.capacity() > kept_read_buffer_bytes) buffer_.shrink_to_fit();
      // Read on after what the call queued (its answer, when it ran here), so
      // the answer goes out before the next read is set up.
      return net::post(ws_.get_executor(), [self = shared_from_this()] { self->read(); });
    }
    read();
  }

  bool authenticate(std::string_view text) {
    auto frame = infra::json_parse(text);
    if (!frame || !frame->is_object()) return false;
    auto token = frame->find("token");
    if (token == frame->end() || !token->is_string()) return false;
    auto label = impl_->services.windows.window_for_token(token->get<std::string>());
    if (!label) return false;
    label_ = *label;
    infra::log_args("INFO", "[bridge] window {} connected", *label_);
    sink_id_ = impl_->attach_sink(
        [outbox = impl_->outbox, weak = weak_from_this()](std::string_view event, const IpcJson& payload) {
          outbox->send(weak, event_text(event, payload));
        });
    return true;
  }

  void handle_call(std::string_view text) {
    auto frame = infra::parse_ordered_json_limited(text);
    if (!frame) {
      return queue_write(answer_frame(id_of_unreadable_frame(text), std::unexpected("Invalid IPC call: " + frame.error())));
    }
    IpcJson id = nullptr;
    if (frame->is_object() && frame->contains("id")) id = (*frame)["id"];
    if (!frame->is_object() || !frame->contains("cmd") || !(*frame)["cmd"].is_string()) {
      queue_write(answer_frame(id, std::unexpected(std::string(
                                      "Invalid IPC call: expected an object with \"id\", \"cmd\" and \"args\""))));
      return;
    }
    // Taken out of the frame, which is not used again.
    std::string command = std::move((*frame)["cmd"].get_ref<std::string&>());
    IpcJson args = frame->contains("args") ? std::move((*frame)["args"]) : IpcJson::object();
    if (args.is_null()) args = IpcJson::object();
    if (!args.is_object()) {
      queue_write(answer_frame(id, std::unexpected("Invalid IPC call: \"args\" of command " + command +
                                                  " must be an object")));
      return;
    }
    // Under the debug profile each answer is one line (the command's name, never its values).
    std::string traced;
    if (infra::current_log_profile() == infra::LogProfile::debug) traced = fmt::format("window {} {}", *label_, command);
    Reply reply = [outbox = impl_->outbox, weak = weak_from_this(), id, traced](CommandResult result) {
      if (!traced.empty()) infra::log_args("DEBUG", "[bridge] {}: {}", traced, result ? "answered" : "failed");
      outbox->send(weak, answer_frame(id, result));
    };
    TextReply text_reply = [outbox = impl_->outbox, weak = weak_from_this(), id, traced](JsonText value) {
      if (!traced.empty()) infra::log_args("DEBUG", "[bridge] {}: answered", traced);
      outbox->send(weak, value_answer_frame(id, std::move(value)));
    };
    // The call may still run after the bridge is gone; it uses only the services.
    // Its lane is this connection, which keeps its calls in arrival order.
    auto lane = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    MainExecutor::Call call = [s = impl_->services, label = *label_, lane, command = std::move(command),
                               args = std::move(args), reply = std::move(reply),
                               text_reply = std::move(text_reply)]() mutable {
      std::string name = command;
      if (!dispatch(s.commands, s.app, s.async_tasks,
                    Invocation{std::move(command), std::move(args), false, std::move(label), lane}, reply,
                    std::move(text_reply))) {
        reply(std::unexpected(command_not_found_text(name)));
      }
    };
    // An idle executor lets this thread run the call, saving two thread
    // hand-offs per answer; its answer is then written after this handler.
    if (!impl_->services.main.run_here_if_idle(call)) impl_->services.main.post(std::move(call));
  }

  void write_next() {
    ws_.text(true);
    const OutgoingFrame& frame = queue_.front();
    const std::array<net::const_buffer, 3> parts{net::buffer(frame.head),
                                                 frame.body ? net::buffer(*frame.body) : net::const_buffer(),
                                                 net::buffer(frame.tail.data(), frame.tail.size())};
    ws_.async_write(parts, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->closing_) return self->drop();
      self->queued_bytes_ -= self->queue_.front().size();
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  // Closes the socket at once; pending reads and writes end with an error.
  void drop() {
    closing_ = true;
    queue_.clear();
    queued_bytes_ = 0;
    token_timer_.cancel();
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
  }

  // On the bare socket: the HTTP side's time limit ends at the upgrade and the
  // WebSocket's own time-outs hold from then on, so a tcp_stream would only add
  // its layer to every read and write.
  websocket::stream<Socket> ws_;
  Bridge::Impl* impl_;
  net::steady_timer token_timer_{ws_.get_executor()};
  std::optional<std::uint64_t> admission_;
  beast::flat_buffer buffer_;
  std::deque<OutgoingFrame> queue_;
  std::size_t queued_bytes_ = 0;
  std::optional<std::string> label_;
  std::optional<std::uint64_t> sink_id_;
  bool closing_ = false;
};

void Outbox::send(std::weak_ptr<WsSession> session, OutgoingFrame text) {
  {
    std::lock_guard lock(mutex_);
    if (!ioc_) return;
    if (posted_.load() != 0 || !ioc_->get_executor().running_in_this_thread()) {
      ++posted_;
      net::post(*ioc_, [this, session = std::move(session), text = std::move(text)]() mutable {
        --posted_;
        if (auto self = session.lock()) self->queue_write(std::move(text));
      });
      return;
    }
  }
  if (auto self = session.lock()) self->queue_write(std::move(text));
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Socket&& socket, Bridge::Impl* impl) : stream_(std::move(socket)), impl_(impl) {}
  ~HttpSession() { impl_->release(admission_); }

  void start() {
    admission_ = impl_->admit([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->stream_.close();
    });
    read();
  }

  void read() {
    request_ = {};
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

 private:
  void on_read(beast::error_code ec) {
    if (ec) return;
    if (!impl_->host_allowed(to_std(request_[http::field::host]))) return respond(http::status::forbidden, "Forbidden\n", false);
    std::string_view target = to_std(request_.target());
    if (websocket::is_upgrade(request_)) {
      if (target != "/bridge") return respond(http::status::not_found, "Not found\n", false);
      if (!impl_->origin_allowed(to_std(request_[http::field::origin]))) {
        return respond(http::status::forbidden, "Forbidden\n", false);
      }
      stream_.expires_never();
      impl_->release(admission_);  // the socket counts on as a WebSocket
      std::make_shared<WsSession>(stream_.release_socket(), impl_)->start(std::move(request_));
      return;
    }
    if (target.starts_with(kPreviewRoute)) return serve_preview_scheme(target.substr(kPreviewRoute.size()));
    if (request_.method() == http::verb::get) {
      static const UiAssetTable assets = embedded_ui_assets();
      // The files are packed as Brotli: a client that takes it gets the packed bytes.
      bool brotli = accepts_brotli(to_std(request_[http::field::accept_encoding]));
      auto asset = load_ui_asset(assets, target.substr(0, target.find('?')), brotli);
      if (!asset) {
        infra::log_args("WARN", "[bridge] {}", asset.error());
        return respond(http::status::not_found, "Not found\n", request_.keep_alive());
      }
      auto response = make_response(http::status::ok, asset->content_type, ui_asset_cache_control(asset->key));
      response->set(http::field::vary, "Accept-Encoding");
      if (asset->brotli) response->set(http::field::content_encoding, "br");
      return send(std::move(response), std::move(asset->bytes), request_.keep_alive());
    }
    respond(http::status::not_found, "Not found\n", request_.keep_alive());
  }

  using Response = http::response<http::string_body>;

  static constexpr std::string_view kPreviewRoute = "/scheme/document-preview/";

  // The scheme's handler may read a whole document: it runs as a task. The
  // session waits on a timer meanwhile, so only the io context owns it; the
  // task holds it weakly and wakes the timer with the answer.
  void serve_preview_scheme(std::string_view rest) {
    const auto method = request_.method();
    const bool keep_alive = request_.keep_alive();
    // Only GET and HEAD carry content; the handler refuses every other method itself.
    if (method == http::verb::get || method == http::verb::head) {
      auto token = to_std(request_["X-Ostrel-Window-Token"]);
      if (token.empty() || !impl_->services.windows.window_for_token(std::string(token))) {
        return respond(http::status::forbidden, "window token required", keep_alive);
      }
    }
    const UriSchemes* schemes = impl_->services.schemes;
    if (!schemes) return respond(http::status::not_found, "Not found\n", keep_alive);
    UriSchemeRequest scheme_request{.method = std::string(to_std(request_.method_string())),
                                    .url = "document-preview://localhost/" + std::string(rest)};
    scheme_wait_.emplace(stream_.get_executor());
    scheme_wait_->expires_at(net::steady_timer::time_point::max());
    scheme_wait_->async_wait([self = shared_from_this(), keep_alive](beast::error_code) {
      auto answer = std::move(self->scheme_answer_);
      if (answer) self->send_scheme_response(std::move(*answer), keep_alive);
    });
    auto spawned = impl_->services.async_tasks.spawn(
        [weak = weak_from_this(), outbox = impl_->outbox, schemes, scheme_request = std::move(scheme_request)](
            std::stop_token) {
          auto answer = std::make_shared<UriSchemeResponse>(schemes->handle("document-preview", scheme_request));
          outbox->post([weak, answer] {
            auto self = weak.lock();
            if (!self) return;
            self->scheme_answer_ = answer;
            self->scheme_wait_->cancel();
          });
        });
    if (!spawned) {
      scheme_answer_ = std::make_shared<UriSchemeResponse>(UriSchemeResponse{.status = 503, .body = spawned.error()});
      scheme_wait_->cancel();
    }
  }

  void send_scheme_response(UriSchemeResponse answer, bool keep_alive) {
    auto headed = [&](auto response) {
      for (const auto& [name, value] : answer.headers) response->set(name, value);
      response->set("Content-Security-Policy", "sandbox");
      response->set("X-Content-Type-Options", "nosniff");
      return response;
    };
    const auto status = static_cast<http::status>(answer.status);
    if (!answer.file) {
      return send(headed(std::make_shared<Response>(status, request_.version())), std::move(answer.body), keep_alive);
    }
    // A file goes out from its open descriptor, a piece at a time.
    auto response = headed(std::make_shared<http::response<OpenFileBody>>(status, request_.version()));
    response->body() = std::move(answer.file);
    write(std::move(response), keep_alive);
  }

  std::shared_ptr<Response> make_response(http::status status, std::string_view type,
                                          std::string_view cache_control = "no-store") {
    auto response = std::make_shared<Response>(status, request_.version());
    response->set(http::field::content_type, beast::string_view(type.data(), type.size()));
    // Model and web text is shown in pages that may call every command.
    response->set("Content-Security-Policy", ui_content_security_policy(impl_->port.load(), impl_->service_origins));
    response->set(http::field::cache_control, beast::string_view(cache_control.data(), cache_control.size()));
    response->set("Referrer-Policy", "no-referrer");
    return response;
  }

  void respond(http::status status, std::string body, bool keep_alive) {
    send(make_response(status, "text/plain; charset=utf-8"), std::move(body), keep_alive);
  }

  void send(std::shared_ptr<Response> response, std::string body, bool keep_alive) {
    response->body() = std::move(body);
    write(std::move(response), keep_alive);
  }

  template <class Message>
  void write(std::shared_ptr<Message> response, bool keep_alive) {
    response->keep_alive(keep_alive);
    response->prepare_payload();
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
      if (ec || !response->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  beast::basic_stream<tcp, IoExecutor> stream_;
  Bridge::Impl* impl_;
  std::optional<std::uint64_t> admission_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  std::optional<net::steady_timer> scheme_wait_;
  std::shared_ptr<UriSchemeResponse> scheme_answer_;
};

}  // namespace bridge_io

using bridge_io::HttpSession;

void Bridge::Impl::do_accept() {
  acceptor->async_accept(*ioc, [this](beast::error_code ec, Socket socket) {
    if (ec == net::error::operation_aborted || !acceptor || !acceptor->is_open()) return;
    if (!ec) {
      // Without it a small frame written behind an unacknowledged one (an answer
      // after an event) waits for the client's delayed acknowledgement, about 40 ms.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(std::move(socket), this)->start();
      return do_accept();
    }
    infra::log_args("WARN", "[bridge] accepting a connection failed: {}", ec.message());
    accept_retry->expires_after(accept_retry_delay);
    accept_retry->async_wait([this](beast::error_code wait_ec) {
      if (!wait_ec && acceptor && acceptor->is_open()) do_accept();
    });
  });
}

Bridge::Bridge(BridgeServices services) : impl_(std::make_shared<Impl>(services)) {}

Bridge::~Bridge() { stop(); }

std::expected<std::uint16_t, std::string> Bridge::start(std::uint16_t port) {
  if (!impl_->ioc) return std::unexpected(std::string("The bridge has been stopped"));
  try {
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.emplace(*impl_->ioc);
    impl_->acceptor->open(endpoint.protocol());
    impl_->acceptor->set_option(net::socket_base::reuse_address(true));
    impl_->acceptor->bind(endpoint);
    impl_->acceptor->listen(net::socket_base::max_listen_connections);
    impl_->port = impl_->acceptor->local_endpoint().port();
    impl_->accept_retry.emplace(*impl_->ioc);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Could not listen on 127.0.0.1:{}: {}", port, e.what()));
  }
  impl_->service_origins = ui_service_connect_origins();
  impl_->do_accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc->run(); });
  return impl_->port.load();
}

void Bridge::stop() {
  {
    std::lock_guard lock(impl_->sinks_mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    for (auto id : impl_->sink_ids) impl_->services.app.events.detach_window(id);
    impl_->sink_ids.clear();
  }
  impl_->outbox->close();
  impl_->ioc->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // The io thread has ended, so this thread may close what it served.
  impl_->acceptor.reset();
  impl_->accept_retry.reset();
  impl_->ioc.reset();
}

std::uint16_t Bridge::port() const { return impl_->port.load(); }

std::string Bridge::base_url() const { return fmt::format("http://127.0.0.1:{}/", port()); }

}  // namespace ostrel::shell
