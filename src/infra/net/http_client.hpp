#pragma once
// The HTTP client: one libcurl transfer per call, blocking the calling thread,
// with TLS verification always on, HTTP/2 when the server offers it, and
// cancellation through a std::stop_token that ends the transfer promptly.
// Before a request leaves, its credential headers and its URL's credential
// query values are remembered as the user's secrets (infra/text/user_secrets.hpp).
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::infra {

// The cookies of a run of transfers, as a browser keeps them for one visit:
// every transfer that names the store sends the cookies earlier answers set
// (by domain, path, expiry and the secure flag) and keeps what it is sent.
// Lives in memory only. Transfers of one store may run on different threads.
class HttpCookieStore {
 public:
  // Fails with libcurl's error text when it cannot be loaded.
  static std::expected<std::shared_ptr<HttpCookieStore>, std::string> create();
  ~HttpCookieStore();
  HttpCookieStore(const HttpCookieStore&) = delete;
  HttpCookieStore& operator=(const HttpCookieStore&) = delete;

  void* share_handle() const { return share_; }
  std::recursive_mutex& mutex() { return mutex_; }

 private:
  HttpCookieStore() = default;

  void* share_ = nullptr;
  std::recursive_mutex mutex_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{10000};
  std::optional<std::chrono::milliseconds> total_timeout;
  // Ends the transfer when no byte moves in either direction for this long,
  // counted from the start (so it also bounds the wait for the response head).
  std::optional<std::chrono::milliseconds> idle_timeout;
  // Redirects are returned as responses unless this is set.
  bool follow_redirects = false;
  int max_redirects = 10;
  // Only "https" URLs, for the request and every redirect it follows.
  bool https_only = false;
  // Connects only to public addresses (`infra/net/outbound_address.hpp`):
  // every address is checked before a socket connects to it, on the first
  // request, on every redirect hop and for every address a name resolves to,
  // so no packet goes to a refused address. The proxy is then decided here
  // from the proxy environment (`proxy_for_url`) and applies to every hop;
  // a connection to that proxy, which the user chose, is not checked, and
  // the proxy resolves the target host itself.
  bool public_addresses_only = false;
  // Sends the URL's path as written, "/../" and "/./" included.
  bool path_as_is = false;
  // Without a store no cookie is sent or kept.
  std::shared_ptr<HttpCookieStore> cookies;
  // A PEM file of the certificates to trust in place of the system's; only
  // tests set one (`test_ca_file`), for their HTTPS doubles.
  std::optional<std::string> ca_file;
};

// The test-only setting OSTREL_TEST_CA_FILE (none when unset or blank).
std::optional<std::string> test_ca_file();

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in arrival order
  std::string body;

  // The first header of that name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

enum class HttpErrorKind {
  connect,
  timeout,
  cancelled,
  aborted_by_callback,
  refused_address,     // the address rule refused a connection
  redirect_refused,    // a redirect to a scheme the request does not allow
  too_many_redirects,  // more than `max_redirects`
  other
};

// The message names the method and the URL (without its user part, its
// credential query values "[redacted]": `url_without_credentials`), never a
// request header or the request body; `detail` is the message without that
// prefix ("'h' resolves to 10.0.0.1, ...", for redirect_refused the URL
// the redirect named).
struct HttpError {
  HttpErrorKind kind;
  std::string message;
  std::string detail;
};

// The most http_send gathers of a response body: past it the transfer ends
// with an error (kind other, "the answer body grew past 67108864 bytes"), so
// no server's answer takes the core's memory. Larger bodies are streamed.
inline constexpr std::size_t max_gathered_body_bytes = std::size_t{64} << 20;

// Any status, 4xx and 5xx included, is a response; only transport failures are errors.
std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request, std::stop_token stop = {});

// Streams the body: `on_chunk` gets each received piece in order and returns
// false to end the transfer (the error kind is then aborted_by_callback).
// `on_headers` runs once, as soon as the final response head has arrived
// (and at the latest before the first chunk). The returned response has an
// empty body.
std::expected<HttpResponse, HttpError> http_stream(
    const HttpRequest& request, const std::function<bool(std::string_view)>& on_chunk,
    std::stop_token stop = {}, const std::function<void(const HttpResponse&)>& on_headers = {});

}  // namespace ostrel::infra
