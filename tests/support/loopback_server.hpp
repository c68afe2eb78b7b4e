#pragma once
// A loopback HTTP server for tests that fake outside services. It listens on
// 127.0.0.1 (or another loopback address) at a free port from construction to destruction, records every
// request, and answers from routes keyed by method and exact path (the query
// is not part of the key; HEAD falls back to the GET route). A request without
// a route gets 404.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::test {

struct RecordedRequest {
  std::string method;
  std::string path;   // decoded, without the query
  std::string query;  // raw text after '?', empty when none
  // Names lower-cased; headers with an empty value are not seen (httplib drops them).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

// One server-sent event as text: "event: ..." (when given), one "data: ..."
// line per line of `data`, then the closing empty line.
std::string sse_event(std::string_view data, std::string_view event = {});

// The PEM files of a TLS server's certificate and private key.
struct TlsIdentity {
  std::string certificate_file;
  std::string private_key_file;
};

// A port of 127.0.0.1 the system had free a moment ago, for a listener that
// must be told its port before it binds.
std::uint16_t free_loopback_port();

// A socket bound to a free port of 127.0.0.1 (not listening: a connection to it
// is refused until the caller listens); `port` is set to its port.
int bound_loopback_socket(std::uint16_t& port);

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer();
  // Listens on another loopback address (such as "127.0.0.2").
  struct BindAddress {
    std::string host;
  };
  explicit LoopbackServer(BindAddress address);
  // Speaks HTTPS with the given identity; base_url() is then "https://...".
  explicit LoopbackServer(const TlsIdentity& tls);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>" (or https), no trailing slash

  // Routes; a later route for the same method and path replaces the earlier.
  void reply_json(const std::string& method, const std::string& path, std::string json, int status = 200);
  void reply_status(const std::string& method, const std::string& path, int status, std::string body = {},
                    std::string content_type = "text/plain");
  // A chunked body written piece by piece, waiting `delay` before each piece
  // after the first.
  void reply_chunks(const std::string& method, const std::string& path, std::vector<std::string> pieces,
                    std::chrono::milliseconds delay, std::string content_type = "application/octet-stream");
  // The same with content type text/event-stream; pieces are written as given
  // (see sse_event), so a test decides where frames are split.
  void reply_sse(const std::string& method, const std::string& path, std::vector<std::string> pieces,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Sends the response head, then nothing until a release_stalls() made after
  // the request arrived, the client
  // leaves or the server is destroyed; a released stall ends its body empty.
  void reply_stall(const std::string& method, const std::string& path, std::string content_type = "text/event-stream");
  void release_stalls();
  // Anything else: the handler fills the response itself.
  void handle(const std::string& method, const std::string& path, Handler handler);
  // Answers every request that has no route (instead of 404), for doubles
  // whose paths carry names (models, projects) the test does not fix.
  void handle_unrouted(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // The 1-based number of the request the calling handler thread is answering.
  static std::size_t request_ordinal();
  std::optional<RecordedRequest> last_request() const;
  // Waits until at least `count` requests have been recorded; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);
  // Waits up to `duration`; false when the server is shutting down.
  bool pause(std::chrono::milliseconds duration);

  void start();

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  Handler unrouted_;
  std::vector<RecordedRequest> requests_;
  // Requests recorded before the last release_stalls(); later ones stall until the next.
  std::size_t released_through_ = 0;
  bool stopping_ = false;
};

}  // namespace ostrel::test
