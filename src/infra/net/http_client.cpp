/*
 * Carries out HTTP requests over libcurl, blocking the calling thread until there is an answer or
 * an error. http_send gathers the body and http_stream passes it on in pieces; both fill a
 * Transfer for run_transfer, which configures an easy handle and drives it in a loop. The
 * callbacks write to that Transfer: the response as it arrives, and the reason when they end it
 * early, which becomes an HttpError after the loop. Calls through loaded_curl() rely on
 * curl_library() having succeeded, so run_transfer and HttpCookieStore::create check that first.
 */
#include "infra/net/http_client.hpp"
#include <sys/socket.h>


#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/net/curl_library.hpp"
#include "infra/net/outbound_address.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/user_secrets.hpp"

namespace ostrel::infra {
namespace {

using Clock = std::chrono::steady_clock;

std::string_view trim_http_space(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// State of one request, handed to the libcurl callbacks as their user pointer. They run inside
// multi_perform on the calling thread, so the fields need no lock. The request and both functions
// are borrowed and must outlive the transfer.
struct Transfer {
  const HttpRequest& request;
  std::stop_token stop;
  const std::function<bool(std::string_view)>* on_chunk = nullptr;  // null: collect the body
  const std::function<void(const HttpResponse&)>* on_headers = nullptr;

  HttpResponse response;
  bool head_complete = false;  // the final response head has been read
  bool headers_delivered = false;
  bool body_started = false;

  // These flags keep the real reason for an early end, because libcurl reports just a generic
  // aborted or failed write for it.
  bool cancelled = false;
  bool idle_expired = false;
  bool refused_by_receiver = false;
  bool body_too_large = false;  // the gathered body would pass max_gathered_body_bytes
  // Borrowed from run_transfer, so that open_public_socket can ask which URL is being connected
  // to.
  CURL* easy = nullptr;
  std::optional<std::string> refused_address;  // a connection the address rule refused
  std::string refused_host;
  std::exception_ptr callback_exception;

  // Counts from construction, so time spent resolving and connecting uses up the idle timeout too.
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
};

// The one place that decides whether to end a transfer early; asked from the
// progress callback and from the wait loop.
bool should_abort(Transfer& t) {
  // Tested before the idle limit: when both apply, the request counts as cancelled, not timed out.
  if (t.stop.stop_requested()) {
    t.cancelled = true;
    return true;
  }
  if (t.request.idle_timeout && Clock::now() - t.last_activity >= *t.request.idle_timeout) {
    t.idle_expired = true;
    return true;
  }
  return false;
}

void deliver_headers(Transfer& t) {
  if (t.headers_delivered) return;
  // Set before the call, so a receiver that throws is not called a second time.
  t.headers_delivered = true;
  // Both the pointer and the function behind it may be empty: http_send leaves the pointer null,
  // and http_stream passes the address of a function that may have no target.
  if (t.on_headers && *t.on_headers) (*t.on_headers)(t.response);
}

// A head that libcurl will follow rather than hand over as the response.
bool is_followed_redirect(const Transfer& t) {
  // A 304, or a 302 without a Location header, is not followed and so counts as the response
  // itself.
  const long s = t.response.status;
  return t.request.follow_redirects && (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) &&
         t.response.header("location").has_value();
}

// libcurl calls this once per header line, with data that is not NUL-terminated. Returning
// anything but the full length ends the transfer.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  t.last_activity = Clock::now();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new response head (interim 1xx, a followed redirect, or the final one).
    t.response.headers.clear();
    t.head_complete = false;
    auto space = line.find(' ');
    // Takes the three characters after the first space: `HTTP/1.1 404 Not Found` gives 404, and a
    // line with no space gives 0. The copy into a string supplies the terminator strtol needs.
    t.response.status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    return length;
  }
  if (t.body_started || t.head_complete) return length;  // trailers are not response headers
  std::string_view content = trim_http_space(line);
  if (content.empty()) {
    // The blank line closes a head. Interim 1xx heads and redirects about to be followed are
    // passed over, so the receiver sees the headers of the final answer.
    if (t.response.status >= 200 && !is_followed_redirect(t)) {
      t.head_complete = true;
      try {
        deliver_headers(t);
      } catch (...) {
        t.callback_exception = std::current_exception();
        return 0;
      }
    }
    return length;
  }
  // Looks at the untrimmed line, since the leading blank is what marks a continuation. `X-A: one`
  // followed by `  two` is stored as `one two`.
  if ((line.front() == ' ' || line.front() == '\t') && !t.response.headers.empty()) {
    // An obsolete folded continuation line.
    t.response.headers.back().second += ' ';
    t.response.headers.back().second += content;
    return length;
  }
  auto colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name = ascii_lowercase(trim_http_space(content.substr(0, colon)));
  // Repeated headers stay separate entries in order of arrival, as with several set-cookie lines.
  t.response.headers.emplace_back(std::move(name), std::string(trim_http_space(content.substr(colon + 1))));
  return length;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  t.last_activity = Clock::now();
  t.body_started = true;
  try {
    // Comes before the bytes are used, so on_headers has run by the time the first chunk is passed
    // on.
    deliver_headers(t);
    if (!t.on_chunk) {
      // Checked before appending, so the gathered body never passes the limit; a body of exactly
      // that size is accepted. Streamed bodies have no such limit.
      if (t.response.body.size() + length > max_gathered_body_bytes) {
        t.body_too_large = true;
        return 0;
      }
      t.response.body.append(data, length);
      return length;
    }
    if (!(*t.on_chunk)(std::string_view(data, length))) {
      t.refused_by_receiver = true;
      return 0;
    }
  } catch (...) {
    t.callback_exception = std::current_exception();
    return 0;
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now) {
  auto& t = *static_cast<Transfer*>(user);
  // The counters are running totals, so an unchanged pair means nothing moved. Uploaded bytes
  // count as activity too, which keeps a long upload from hitting the idle timeout. Comparing with
  // `!=` also covers totals that start again from zero.
  if (down_now != t.last_down || up_now != t.last_up) {
    t.last_down = down_now;
    t.last_up = up_now;
    t.last_activity = Clock::now();
  }
  return should_abort(t) ? 1 : 0;
}

// The explicit length of 3 keeps the NUL in the search set; without it the literal would end
// there.
bool has_line_break_or_nul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Accepts visible ASCII apart from the listed separators. Spaces, control characters and bytes
// above 126 are rejected, so a name cannot break up its header line.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c > 32 && c < 127 && c != ':' && c != '(' && c != ')' && c != ',' && c != ';' && c != '"' && c != '/' &&
           c != '[' && c != ']' && c != '?' && c != '=' && c != '{' && c != '}' && c != '<' && c != '>' && c != '@' &&
           c != '\\';
  });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { loaded_curl().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Builds the header list; an error text names the header, never its value.
std::expected<HeaderList, std::string> build_header_list(const HttpRequest& request) {
  HeaderList list;
  // slist_append returns the list's head, or null on failure with the old list left as it was.
  // Ownership is therefore given up only after success; otherwise the list would be freed twice or
  // lost.
  auto append = [&](const std::string& line) {
    curl_slist* next = loaded_curl().slist_append(list.get(), line.c_str());
    if (!next) return false;
    list.release();
    list.reset(next);
    return true;
  };
  bool has_content_type = false;
  bool has_expect = false;
  for (const auto& [name, value] : request.headers) {
    if (!is_header_name(name)) return std::unexpected(fmt::format("invalid request header name '{}'", name));
    // libcurl sends the line as given, so a break inside a value would begin another header.
    if (has_line_break_or_nul(value)) return std::unexpected(fmt::format("request header '{}' holds a line break", name));
    has_content_type = has_content_type || equals_ignore_ascii_case(name, "content-type");
    has_expect = has_expect || equals_ignore_ascii_case(name, "expect");
    // "Name;" is libcurl's way of sending a header with an empty value.
    if (!append(trim_http_space(value).empty() ? name + ";" : name + ": " + value)) return std::unexpected("out of memory");
  }
  // Only what the caller set goes out: no default form content type, no
  // 100-continue round trip.
  if (!has_content_type && !append("Content-Type:")) return std::unexpected("out of memory");
  if (!has_expect && !append("Expect:")) return std::unexpected("out of memory");
  return list;
}

// Builds two texts: the full message, as in `GET <address>: request cancelled`, and the bare
// detail, `request cancelled`. Credentials are taken out of the address in the message.
HttpError make_error(HttpErrorKind kind, const HttpRequest& request, std::string_view detail) {
  return HttpError{kind, fmt::format("{} {}: {}", request.method, url_without_credentials(request.url), detail),
                   std::string(detail)};
}

// The URL libcurl is working on: the request's, or a redirect hop's once followed.
std::string current_url(CURL* easy, const HttpRequest& request) {
  char* url = nullptr;
  // The pointer belongs to the easy handle, so the text is copied on return.
  if (easy && loaded_curl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url && *url) return url;
  return request.url;
}

HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpErrorKind::connect;
    // libcurl uses this one code for the connect limit and the total limit alike, so a connection
    // that is too slow comes out as timeout, not connect.
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::timeout;
    default:
      return HttpErrorKind::other;
  }
}

struct EasyDeleter {
  void operator()(CURL* easy) const { loaded_curl().easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { loaded_curl().multi_cleanup(multi); }
};

// Called by libcurl when it is about to open a connection, after the name is resolved. The check
// thus applies to the numeric address in use, on redirect hops as well. A refusal is noted in the
// Transfer, because libcurl itself would report no more than a failed connection.
curl_socket_t open_public_socket(void* data, curlsocktype, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(data);
  if (!is_allowed_outbound_address(&address->addr)) {
    t.refused_address = address_text(&address->addr);
    auto parts = parse_url(current_url(t.easy, t.request));
    t.refused_host = parts ? parts->host : std::string();
    return CURL_SOCKET_BAD;
  }
  // Close-on-exec keeps child processes from inheriting the connection.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// libcurl copies most string options but only borrows the body, the header list, the error buffer
// and the Transfer. Those must stay in place until the transfer is over.
void configure(CURL* easy, Transfer& t, curl_slist* headers, char* error_buffer) {
  const HttpRequest& r = t.request;
  loaded_curl().easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  // Stops libcurl from using signals for timeouts, which would be unsafe in a program with several
  // threads.
  loaded_curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  loaded_curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  loaded_curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, r.https_only ? "https" : "http,https");
  // Redirects have a setting of their own. With https_only, a hop to plain http fails as an
  // unsupported protocol, which run_transfer turns into redirect_refused.
  loaded_curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, r.https_only ? "https" : "http,https");
  // Offers HTTP/2 over TLS only; plain http stays on HTTP/1.1.
  loaded_curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  loaded_curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  loaded_curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (r.ca_file) loaded_curl().easy_setopt(easy, CURLOPT_CAINFO, r.ca_file->c_str());
  // Without this, a proxy's own `200` reply to CONNECT would reach on_header_line and be delivered
  // as the response head.
  loaded_curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  loaded_curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
  loaded_curl().easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(r.max_redirects));
  if (r.public_addresses_only) {
    // The proxy is fixed for the whole transfer (no_proxy is decided here
    // once), so a redirect hop can never go direct unchecked.
    auto proxy = proxy_for_url(r.url, &environment_value);
    loaded_curl().easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    loaded_curl().easy_setopt(easy, CURLOPT_NOPROXY, "");
    // Through a proxy the socket goes to the proxy's address, not the target's, so the check is
    // installed for direct connections only.
    if (!proxy) {
      loaded_curl().easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
      loaded_curl().easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    }
  }
  // Keeps sequences such as `/a/../b` as written; libcurl would otherwise shorten them to `/b`.
  if (r.path_as_is) loaded_curl().easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // libcurl reads 0 as its default connect limit here, and as no limit at all for the total time
  // below. A zero or negative setting is therefore raised to 1 ms.
  loaded_curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, r.connect_timeout.count())));
  if (r.total_timeout) loaded_curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, r.total_timeout->count())));
  loaded_curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (r.cookies) {
    loaded_curl().easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(r.cookies->share_handle()));
    loaded_curl().easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine on, no file read
  }

  if (r.method == "GET" && r.body.empty()) {
    loaded_curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    // Tells libcurl not to wait for a body, which an answer to HEAD does not carry even when it
    // states a length.
    loaded_curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (!r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
      // The explicit size lets the body hold NUL bytes, and makes an empty POST send a length of
      // 0.
      loaded_curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      loaded_curl().easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
    }
    // POSTFIELDS turns the request into a POST, so other methods put their name back here: a PUT,
    // a GET with a body, or a DELETE without one.
    if (r.method != "POST") loaded_curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  loaded_curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  loaded_curl().easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  loaded_curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
  loaded_curl().easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // Progress reports are off by default; without this line on_progress would not be called.
  loaded_curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  loaded_curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  loaded_curl().easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
}

// Runs the transfer on a private multi handle so that a stop request can wake
// the wait at once (curl_multi_wakeup) instead of at the next progress tick.
std::expected<HttpResponse, HttpError> run_transfer(Transfer& t) {
  const HttpRequest& r = t.request;
  if (!curl_library()) return std::unexpected(make_error(HttpErrorKind::other, r, curl_library().error()));
  // The method goes into the request line as it stands, where a space or line break would change
  // the line's structure.
  if (r.method.empty() || has_line_break_or_nul(r.method) || r.method.find(' ') != std::string::npos)
    return std::unexpected(make_error(HttpErrorKind::other, r, "invalid request method"));
  auto headers = build_header_list(r);
  if (!headers) return std::unexpected(make_error(HttpErrorKind::other, r, headers.error()));
  // Known before any answer arrives, so no answer's words can quote a key back.
  remember_credential_headers(r.headers);
  for (const auto& value : url_query_credentials(r.url)) remember_user_secret(value);

  // `headers` is declared before the handle that borrows it, so the list is freed after the
  // handle.
  std::unique_ptr<CURL, EasyDeleter> easy(loaded_curl().easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(loaded_curl().multi_init());
  if (!easy || !multi) return std::unexpected(make_error(HttpErrorKind::other, r, "could not create a transfer"));
  char error_buffer[CURL_ERROR_SIZE] = {};
  t.easy = easy.get();
  configure(easy.get(), t, headers->get(), error_buffer);
  // Catches a stop requested before the start, while nothing has been sent yet.
  if (should_abort(t)) return std::unexpected(make_error(HttpErrorKind::cancelled, r, "request cancelled"));
  loaded_curl().multi_add_handle(multi.get(), easy.get());

  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    CURLM* multi_handle = multi.get();
    // Runs on the thread that requests the stop; multi_wakeup is one of the few libcurl calls
    // allowed from another thread. The enclosing block ends the registration, waiting for a
    // running callback, before the multi handle is released.
    std::stop_callback wake(t.stop, [multi_handle] { loaded_curl().multi_wakeup(multi_handle); });
    while (true) {
      int running = 0;
      CURLMcode mc = loaded_curl().multi_perform(multi.get(), &running);
      if (mc != CURLM_OK) {
        loaded_curl().multi_remove_handle(multi.get(), easy.get());
        return std::unexpected(make_error(HttpErrorKind::other, r, loaded_curl().multi_strerror(mc)));
      }
      int queued = 0;
      while (CURLMsg* message = loaded_curl().multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
          result = message->data.result;
          finished = true;
        }
      }
      // `finished` is tested first, so a stop that arrives after completion does not discard the
      // answer.
      if (finished || should_abort(t)) break;
      auto wait = std::chrono::milliseconds(1000);
      if (r.idle_timeout) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*r.idle_timeout - (Clock::now() - t.last_activity));
        // Sleeps until the idle deadline, but at most a second. The cast drops fractions, so 1 ms
        // is added to avoid waking just short of it: 0.4 ms left gives 1 ms, and 4800 ms left
        // gives the 1000 ms cap.
        wait = std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(1), wait);
      }
      loaded_curl().multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
  }
  loaded_curl().multi_remove_handle(multi.get(), easy.get());

  // Exceptions must not pass through libcurl's C code, so the callbacks store them and they
  // continue from here, once the handle is detached.
  if (t.callback_exception) std::rethrow_exception(t.callback_exception);
  // The recorded reasons are read before libcurl's result code, which would describe the same end
  // less exactly.
  if (t.cancelled) return std::unexpected(make_error(HttpErrorKind::cancelled, r, "request cancelled"));
  if (t.idle_expired)
    return std::unexpected(make_error(HttpErrorKind::timeout, r,
                                      fmt::format("no data received for {} ms", r.idle_timeout->count())));
  if (t.refused_address)
    return std::unexpected(make_error(HttpErrorKind::refused_address, r, outbound_refusal_text(t.refused_host, *t.refused_address)));
  if (t.refused_by_receiver) return std::unexpected(make_error(HttpErrorKind::aborted_by_callback, r, "transfer ended by the receiver"));
  if (t.body_too_large)
    return std::unexpected(make_error(HttpErrorKind::other, r,
                                      fmt::format("the answer body grew past {} bytes", max_gathered_body_bytes)));
  if (!finished) return std::unexpected(make_error(HttpErrorKind::other, r, "transfer ended unexpectedly"));
  if (result == CURLE_TOO_MANY_REDIRECTS)
    return std::unexpected(make_error(HttpErrorKind::too_many_redirects, r,
                                      fmt::format("more than {} redirects", r.max_redirects)));
  long redirects = 0;
  // A redirect count above zero tells a refused hop apart from a request whose own address has an
  // unsupported scheme.
  if (result == CURLE_UNSUPPORTED_PROTOCOL &&
      loaded_curl().easy_getinfo(easy.get(), CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK && redirects > 0) {
    const std::string target = current_url(easy.get(), r);
    HttpError error = make_error(HttpErrorKind::redirect_refused, r,
                                 fmt::format("redirect to a refused scheme: '{}'", url_without_credentials(target)));
    // For this error kind, detail is the target address itself, unedited, while the message shows
    // it without credentials.
    error.detail = target;
    return std::unexpected(std::move(error));
  }
  if (result != CURLE_OK) {
    // libcurl does not fill the buffer for every failure; the general text for the code stands in
    // when it is empty.
    std::string_view detail = error_buffer[0] ? std::string_view(error_buffer) : std::string_view(loaded_curl().easy_strerror(result));
    return std::unexpected(make_error(kind_of(result), r, trim_http_space(detail)));
  }
  long status = 0;
  if (loaded_curl().easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) t.response.status = status;
  // Does nothing if the headers went out earlier; otherwise the receiver still gets them before
  // the call returns.
  deliver_headers(t);
  return std::move(t.response);
}

// libcurl calls this and its counterpart around its use of the shared cookies, so transfers on
// different threads can use one store. `store` is the pointer set as user data in create().
void lock_cookie_store(CURL*, curl_lock_data, curl_lock_access, void* store) {
  static_cast<HttpCookieStore*>(store)->mutex().lock();
}

void unlock_cookie_store(CURL*, curl_lock_data, void* store) { static_cast<HttpCookieStore*>(store)->mutex().unlock(); }

}  // namespace

std::expected<std::shared_ptr<HttpCookieStore>, std::string> HttpCookieStore::create() {
  if (!curl_library()) return std::unexpected(curl_library().error());
  CURLSH* share = loaded_curl().share_init();
  if (!share) return std::unexpected(std::string("could not create a cookie store"));
  std::shared_ptr<HttpCookieStore> store(new HttpCookieStore);
  // Stored at once, so the destructor releases the share from here on.
  store->share_ = share;
  loaded_curl().share_setopt(share, CURLSHOPT_USERDATA, store.get());
  loaded_curl().share_setopt(share, CURLSHOPT_LOCKFUNC, &lock_cookie_store);
  loaded_curl().share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock_cookie_store);
  loaded_curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  return store;
}

HttpCookieStore::~HttpCookieStore() {
  // libcurl declines to release a share that an easy handle still uses, so the store has to
  // outlive the transfers attached to it.
  if (share_) loaded_curl().share_cleanup(static_cast<CURLSH*>(share_));
}

std::optional<std::string> test_ca_file() {
  auto value = environment_value("OSTREL_TEST_CA_FILE");
  // A value of nothing but blanks counts as unset; any other is returned untrimmed.
  if (!value || value->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return value;
}

// Returns a copy of the first match, ignoring ASCII case. A header present with an empty value
// gives an empty string, not nullopt.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_ignore_ascii_case(key, name)) return value;
  return std::nullopt;
}

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request, std::stop_token stop) {
  Transfer transfer{.request = request, .stop = std::move(stop)};
  return run_transfer(transfer);
}

std::expected<HttpResponse, HttpError> http_stream(const HttpRequest& request,
                                                   const std::function<bool(std::string_view)>& on_chunk,
                                                   std::stop_token stop,
                                                   const std::function<void(const HttpResponse&)>& on_headers) {
  // A null on_chunk in the Transfer means gathering the body, so a caller without a receiver gets
  // one that drops the bytes. The response body then stays empty.
  static const std::function<bool(std::string_view)> discard = [](std::string_view) { return true; };
  Transfer transfer{.request = request, .stop = std::move(stop), .on_chunk = on_chunk ? &on_chunk : &discard,
                    .on_headers = &on_headers};
  return run_transfer(transfer);
}

}  // namespace ostrel::infra
