#pragma once
// The small piece of HTTP/1.1 the sign-in listener speaks with the browser:
// one request per connection, only the request line read, every answer
// closing the connection; the query and callback checks, the authorize URL of
// the region, and the pages in English, Chinese and Japanese. Plain functions
// without state; the listener decides which runs when.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/config/service_regions.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view loopback_host = "127.0.0.1";
// The listener's port, which the region's sign-in server knows in the redirect
// address "http://127.0.0.1:28653/auth/callback".
inline constexpr std::uint16_t loopback_port = 28653;
inline constexpr std::string_view oauth_scope = "mcp:read mcp:write";
inline constexpr std::size_t request_read_size = 1024;
inline constexpr std::size_t request_head_limit = 16384;
inline constexpr std::string_view authorization_failed_text = "Authorization failed. Please try again.";

// The port the listener binds: 28653, or the test-only setting
// OSTREL_TEST_OAUTH_LOOPBACK_PORT (a number 1-65535; anything else is ignored),
// so tests never need the port a running program of the same user holds.
std::uint16_t oauth_loopback_port();
// "http://127.0.0.1:<oauth_loopback_port()>/auth/callback".
std::string oauth_loopback_redirect_uri();

// A connected byte stream: the listener's socket, or a test's pieces.
class LoopbackStream {
 public:
  virtual ~LoopbackStream() = default;
  // Bytes read into `buffer` (0 at the end of the peer's sending side), or the system's text.
  virtual std::expected<std::size_t, std::string> read(char* buffer, std::size_t size) = 0;
  // Bytes accepted (at least one), or the system's text.
  virtual std::expected<std::size_t, std::string> write(std::string_view bytes) = 0;
  virtual std::expected<void, std::string> shutdown_send() = 0;
};

struct HttpRequestLine {
  std::string method;
  std::string target;
};

// A parsed request target: its path and query as written (still percent-encoded).
struct RequestUrl {
  std::string path;
  std::optional<std::string> query;
};

// Reads 1024 bytes at a time until "\r\n\r\n" or the peer's end; more than
// 16384 bytes without the end is "OAuth callback request is too large". The
// whole buffer must be UTF-8; its first line is parsed.
std::expected<HttpRequestLine, std::string> read_http_request(LoopbackStream& stream);
std::expected<HttpRequestLine, std::string> parse_request_line(std::string_view line);
// "http://..." and "https://..." as given; "/..." below the listener's address.
std::expected<RequestUrl, std::string> parse_request_url(std::string_view target);
// The query's form-decoded pairs in order (a pair without "=" has an empty value).
std::vector<std::pair<std::string, std::string>> query_pairs(const RequestUrl& url);
// The first value under `name`.
std::optional<std::string> query_param(const RequestUrl& url, std::string_view name);
// The code as received, or "OAuth authorization failed: ...", "OAuth state is
// missing", "OAuth state mismatch", "OAuth code is missing".
std::expected<std::string, std::string> validate_callback(const RequestUrl& url, std::string_view expected_state);

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, a space
// as "+", every other byte percent-escaped.
std::string form_urlencode(std::string_view text);
std::string form_urldecode(std::string_view text);

// The region's authorize endpoint with client_id, response_type, redirect_uri,
// scope and state, then the PKCE challenge of `code_verifier` ("S256").
std::expected<std::string, std::string> build_authorize_url(const infra::EnvConfig& region, std::string_view state,
                                                            std::string_view code_verifier);
// A fresh PKCE code verifier (32 random bytes, base64url without padding) and its S256 challenge.
std::string new_code_verifier();
std::string code_challenge_s256(std::string_view code_verifier);

// Trimmed; blank gives "Authorization failed. Please try again."; else its first 240 characters.
std::string sanitize_error(std::string_view error);
std::string html_page(std::string_view title, std::string_view message);
std::string auth_failure_html_page(std::string_view language, std::string_view error);
std::string auth_success_html_page(std::string_view language);

// "HTTP/1.1 {status} {reason}", Content-Length in bytes, "Connection: close",
// the given headers, the body, then the sending side shut down.
std::expected<void, std::string> write_http_response(LoopbackStream& stream, std::uint16_t status,
                                                     std::string_view reason,
                                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                                     std::string_view body);
std::expected<void, std::string> write_html_response(LoopbackStream& stream, std::uint16_t status,
                                                     std::string_view reason, std::string_view page);
std::expected<void, std::string> write_plain_response(LoopbackStream& stream, std::uint16_t status,
                                                      std::string_view reason, std::string_view text);
std::expected<void, std::string> write_redirect_response(LoopbackStream& stream, std::string_view location);

}  // namespace ostrel::runtime
