/*
 * Runs an HTTP or HTTPS server on a thread of its own and answers from a table that tests may
 * change while it runs. Every routed method enters through dispatch, which records the request,
 * numbers it, picks a handler and calls it on the server's thread; the reply_ methods just install
 * such handlers. One mutex guards the routes, the recorded requests and the stop and release
 * state, and one condition variable announces changes to waiting tests and to handlers that pause
 * or stall. The constructors return once the server is running, and the destructor wakes the
 * waiting handlers before it joins the thread.
 */
#include "support/loopback_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace ostrel::test {
namespace {

// Handlers run on the server's thread that recorded their request.
thread_local std::size_t this_thread_request_ordinal = 0;

// Changes ASCII letters alone and ignores the locale, which is enough for header names.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// httplib adds the socket addresses to the request's headers; they were not sent.
bool is_added_by_server(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Called by dispatch with the mutex held. The query comes from the raw target: "/a?x=%20" gives
// "x=%20", still encoded.
RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  if (auto mark = request.target.find('?'); mark != std::string::npos) recorded.query = request.target.substr(mark + 1);
  for (const auto& [name, value] : request.headers)
    if (!is_added_by_server(name)) recorded.headers.emplace_back(lower(name), value);
  recorded.body = request.body;
  return recorded;
}

}  // namespace

// Stored names are already lower-cased, so lowering the wanted one makes the match
// case-insensitive. If a header was sent more than once, the first recorded value is returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  std::string wanted = lower(std::string(name));
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

// The port in the zeroed address is 0, which asks the system to choose a free one; getsockname
// then reads back which it chose. The caller owns the returned descriptor and must close it. On
// failure the function throws and leaves port untouched.
int bound_loopback_socket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("bound_loopback_socket: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bound_loopback_socket: bind failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Nothing holds the port once this returns. A caller that can take over a descriptor keeps it
// reserved with bound_loopback_socket instead.
std::uint16_t free_loopback_port() {
  std::uint16_t port = 0;
  ::close(bound_loopback_socket(port));
  return port;
}

// "a\nb" becomes "data: a\ndata: b\n\n". Empty data still gives one empty data line, and a
// trailing newline adds one more.
std::string sse_event(std::string_view data, std::string_view event) {
  std::string text;
  if (!event.empty()) text.append("event: ").append(event).append("\n");
  std::size_t start = 0;
  while (true) {
    std::size_t end = data.find('\n', start);
    text.append("data: ").append(data.substr(start, end == std::string_view::npos ? end : end - start)).append("\n");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return text + "\n";
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { start(); }

LoopbackServer::LoopbackServer(BindAddress address)
    : server_(std::make_unique<httplib::Server>()), host_(std::move(address.host)) {
  start();
}

LoopbackServer::LoopbackServer(const TlsIdentity& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.certificate_file.c_str(), tls.private_key_file.c_str())),
      tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("loopback server: the TLS certificate or key cannot be used");
  start();
}

// Called at the end of each constructor, when all members exist, because the new thread uses them
// at once.
void LoopbackServer::start() {
  // A client that leaves mid-response must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  Handler dispatcher = [this](const httplib::Request& request, httplib::Response& response) { dispatch(request, response); };
  server_->Get(".*", dispatcher);  // HEAD is routed here too
  server_->Post(".*", dispatcher);
  server_->Put(".*", dispatcher);
  server_->Patch(".*", dispatcher);
  server_->Delete(".*", dispatcher);
  server_->Options(".*", dispatcher);
  server_->set_keep_alive_timeout(1);
  // Binding is separate from listening so that the port is known before the thread starts. A
  // failure can still throw here, as there is no running thread to join yet.
  port_ = server_->bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind to " + host_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the server runs, so the destructor must not race its start.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: the flag and the wake-up make paused and stalled handlers give up, stop()
// ends the listening loop, and join() waits for it to finish. Without the flag, a stalled response
// could hold up the join for as long as its client stayed connected.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::base_url() const {
  return (tls_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_);
}

// Can be called while requests are being served; one that dispatch has already matched finishes
// with the handler it copied.
void LoopbackServer::handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void LoopbackServer::handle_unrouted(Handler handler) {
  std::lock_guard lock(mutex_);
  unrouted_ = std::move(handler);
}

void LoopbackServer::reply_json(const std::string& method, const std::string& path, std::string json, int status) {
  reply_status(method, path, status, std::move(json), "application/json");
}

void LoopbackServer::reply_status(const std::string& method, const std::string& path, int status, std::string body,
                                  std::string content_type) {
  handle(method, path, [status, body = std::move(body), content_type = std::move(content_type)](
                           const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, content_type.c_str());
  });
}

void LoopbackServer::reply_chunks(const std::string& method, const std::string& path, std::vector<std::string> pieces,
                                  std::chrono::milliseconds delay, std::string content_type) {
  handle(method, path, [this, pieces = std::move(pieces), delay, content_type = std::move(content_type)](
                           const httplib::Request&, httplib::Response& response) {
    // The provider runs after the handler has returned, while the body is being written, so it
    // holds its own copy of the pieces. It writes them all in one call; three pieces with a delay
    // of 50 ms take about 100 ms.
    response.set_chunked_content_provider(content_type, [this, pieces, delay](std::size_t, httplib::DataSink& sink) {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Even with a delay of 0 this checks for shutdown between pieces. Returning false breaks
        // off the response instead of ending it normally.
        if (i > 0 && !pause(delay)) return false;
        if (!sink.write(pieces[i].data(), pieces[i].size())) return false;
      }
      sink.done();
      return true;
    });
  });
}

void LoopbackServer::reply_sse(const std::string& method, const std::string& path, std::vector<std::string> pieces,
                               std::chrono::milliseconds delay) {
  reply_chunks(method, path, std::move(pieces), delay, "text/event-stream");
}

void LoopbackServer::reply_stall(const std::string& method, const std::string& path, std::string content_type) {
  handle(method, path, [this, content_type = std::move(content_type)](const httplib::Request&, httplib::Response& response) {
    // Taken now because the number decides which release applies: if a release comes after two
    // requests, requests 1 and 2 end, while request 3 waits for the next one.
    const std::size_t ordinal = request_ordinal();
    response.set_chunked_content_provider(content_type, [this, ordinal](std::size_t, httplib::DataSink& sink) {
      std::unique_lock lock(mutex_);
      while (true) {
        if (stopping_) return false;
        if (released_through_ >= ordinal) break;
        if (!sink.is_writable()) return false;  // the client has gone
        // The short wait is there for the client's departure, which notifies nobody and has to be
        // polled; a release or shutdown wakes it sooner.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
      }
      // Ending the body writes to the socket, which should not happen while other threads wait for
      // the mutex.
      lock.unlock();
      sink.done();
      return true;
    });
  });
}

void LoopbackServer::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    // Stored as a count rather than sent as a one-time signal, so a request that is recorded but
    // has not begun to wait is released too.
    released_through_ = requests_.size();
  }
  changed_.notify_all();
}

std::size_t LoopbackServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// Gives 0 on a thread that has not dispatched a request, such as the test's own.
std::size_t LoopbackServer::request_ordinal() { return this_thread_request_ordinal; }

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::optional<RecordedRequest> LoopbackServer::last_request() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  return requests_.back();
}

// Requests count as soon as they are recorded, before their handler runs, so true does not mean
// that they have been answered.
bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool LoopbackServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for returns the value of stopping_, hence the negation. Other notifications on the shared
  // condition variable do not cut the pause short.
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recording, numbering and route lookup share one lock, so concurrent requests get distinct
    // numbers that match their places in requests_. Requests that end in 404 are recorded as well.
    requests_.push_back(record(request));
    this_thread_request_ordinal = requests_.size();
    auto route = routes_.find({request.method, request.path});
    // A route set for HEAD itself wins; the GET route is tried next, and the unrouted handler
    // after both.
    if (route == routes_.end() && request.method == "HEAD") route = routes_.find({"GET", request.path});
    if (route != routes_.end()) handler = route->second;
    else handler = unrouted_;
  }
  changed_.notify_all();
  if (handler) {
    // Runs without the lock, since handlers may take the same mutex through pause(), reply_stall
    // or requests() and would otherwise deadlock.
    handler(request, response);
  } else {
    response.status = 404;
    response.set_content("no route for " + request.method + " " + request.path, "text/plain");
  }
}

}  // namespace ostrel::test
