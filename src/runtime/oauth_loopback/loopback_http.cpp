/*
 * Turns the bytes of one browser connection into a checked OAuth callback and builds the answers
 * that go back. A request passes from read_http_request through parse_request_line, and its target
 * then goes to parse_request_url, whose RequestUrl feeds query_param and validate_callback. In the
 * other direction build_authorize_url derives the PKCE challenge from a verifier that the caller
 * must keep for the later token exchange. Pages are built as strings, with their texts escaped as
 * they are inserted, and leave through write_http_response. Failures come back as std::expected
 * texts for the caller to report.
 */
#include "runtime/oauth_loopback/loopback_http.hpp"

#include <fmt/format.h>

#include <charconv>

#include "infra/config/environment.hpp"
#include "infra/hashing.hpp"
#include "infra/net/url.hpp"
#include "infra/text/html_escape.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {
namespace {

// Counted in characters, not bytes, because sanitize_error cuts with utf8_prefix; a Chinese
// message may therefore take several hundred bytes.
constexpr std::size_t shown_error_chars = 240;

// Rewrites ordinary base64 into the URL alphabet and drops the padding. 32 input bytes encode to
// 44 characters ending in one "=", so the result has 43.
std::string base64url(std::string_view bytes) {
  std::string text = infra::base64_encode(bytes);
  for (char& c : text) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Gives -1 for a character that is not a hex digit, which form_urldecode uses to tell a real
// escape from a literal percent sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path and query of an absolute URL as written, the fragment dropped.
RequestUrl split_url(std::string_view url) {
  // The URL must contain "://": parse_request_url and build_authorize_url see to that before
  // calling. Without it, npos plus 3 would wrap round to offset 2 and cut at the wrong place.
  RequestUrl parts;
  // The fragment goes first, so a "?" or "/" behind "#" cannot be taken for the start of the query
  // or path.
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  std::string_view after_scheme = url.substr(url.find("://") + 3);
  const auto path_start = after_scheme.find_first_of("/?");
  std::string_view rest = path_start == std::string_view::npos ? std::string_view() : after_scheme.substr(path_start);
  const auto question = rest.find('?');
  parts.path = std::string(rest.substr(0, question));
  if (parts.path.empty()) parts.path = "/";
  // A bare "?" gives an empty query, while a URL without one leaves it unset.
  if (question != std::string_view::npos) parts.query = std::string(rest.substr(question + 1));
  return parts;
}

std::string auth_url_base(const infra::EnvConfig& region) {
  std::string_view base = region.auth_server_domain;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// Handed to fmt::format as an argument, not as part of the format string, so the CSS braces need
// no doubling.
constexpr std::string_view page_style =
    "body{font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;margin:48px;line-height:1.5;"
    "color:#1f2937}main{max-width:560px}";

// The raw string ends at the first closing parenthesis directly followed by a double quote, so the
// CSS must not contain that pair. It too is a format argument and keeps single braces.
constexpr std::string_view success_style = R"(:root{color-scheme:light;--text:#0f172a;--muted:#64748b;--link:#1268e8;--link-hover:#0f5fd4}
*{box-sizing:border-box}
body{margin:0;min-height:100vh;font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:var(--text);background:#fff}
main{min-height:100vh;display:flex;align-items:center;justify-content:center;padding:40px 24px}
.panel{width:min(370px,100%);display:flex;flex-direction:column;align-items:center;text-align:center;transform:translateY(-2vh)}
.brand{display:inline-flex;align-items:center;justify-content:center;gap:12px;margin-bottom:28px}
.brand-mark{width:56px;height:56px;flex:0 0 auto}
.brand-text{display:flex;flex-direction:column;align-items:flex-start;color:#000;line-height:1}
.brand-name{font-size:28px;font-weight:400;letter-spacing:0}
.brand-subtitle{margin-top:4px;font-size:16px;font-weight:400;letter-spacing:0}
h1{margin:0 0 28px;font-size:24px;line-height:1.25;font-weight:700;letter-spacing:0}
.return-copy{margin:0;font-size:16px;line-height:1.6;font-weight:400;color:var(--muted);letter-spacing:0}
.desktop-link{color:var(--muted);font-weight:400;text-decoration:underline;text-underline-offset:3px}
.desktop-link:hover{color:var(--link-hover);text-decoration:underline}
.desktop-link:focus-visible{outline:3px solid rgba(18, 104, 232, 0.24);outline-offset:3px;border-radius:3px}
.close-hint{margin:8px 0 0;font-size:14px;line-height:1.6;font-weight:400;color:var(--muted);letter-spacing:0}
@media (max-width:640px){main{padding:28px 20px}.brand{gap:10px;margin-bottom:24px}.brand-mark{width:44px;height:44px}.brand-name{font-size:22px}.brand-subtitle{font-size:13px}h1{margin-bottom:24px;font-size:20px}.return-copy{font-size:15px}.close-hint{font-size:13px}})";

// Inserted into the page unescaped because it is markup; only constant text belongs here.
constexpr std::string_view brand_mark =
    R"(<svg class="brand-mark" viewBox="0 0 32 32" fill="none" aria-hidden="true">)"
    R"(<circle cx="13" cy="16" r="10" stroke="#0A3DFF" stroke-width="4"/>)"
    R"(<path d="M21 9l7 7-7 7" stroke="#0FCC7A" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>)"
    R"(</svg>)";

struct SuccessTexts {
  // The parts before, link and after form one sentence with the link in the middle, so each
  // language can place the link where its grammar needs it. The views point at string literals and
  // stay valid for the whole run.
  std::string_view lang, title, heading, before, link, after, hint;
};

// Matches the exact codes "zh" and "ja"; any other value, such as "zh-CN" or an empty one, gets
// the English texts.
SuccessTexts success_texts(std::string_view language) {
  if (language == "zh")
    return {"zh-CN", "授权成功", "您已成功授权 Ostrel 桌面端", "请", "回到桌面端", "确认。",
            "一旦授权成功，您可以关闭此页面。"};
  // Japanese starts its sentence with the link, hence the empty text before it.
  if (language == "ja")
    return {"ja-JP", "ログイン完了", "Ostrel Desktopにログインしました", "", "Ostrel Desktopに戻り",
            "確認してください。", "認証が完了したら、このページを閉じることができます。"};
  return {"en-US", "Sign-in complete", "You have successfully signed in to Ostrel Desktop", "Please ",
          "return to Ostrel Desktop", " to confirm.", "Once authorization succeeds, you can close this page."};
}

}  // namespace

// Reads the environment anew on each call. The bound port, the start URL and the redirect address
// agree only while the variable keeps its value during an attempt.
std::uint16_t oauth_loopback_port() {
  const auto text = infra::environment_value("OSTREL_TEST_OAUTH_LOOPBACK_PORT");
  if (!text || text->empty()) return loopback_port;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character it cannot use, so the end check refuses "8080x", where
  // the number alone would parse. "70000" parses fully and falls to the range check; a number too
  // big for unsigned sets the error.
  if (error != std::errc() || end != text->data() + text->size() || value == 0 || value > 65535) return loopback_port;
  return static_cast<std::uint16_t>(value);
}

std::string oauth_loopback_redirect_uri() {
  return fmt::format("http://{}:{}/auth/callback", loopback_host, oauth_loopback_port());
}

// Reads until the blank line that ends the request head, then parses the first line alone; headers
// and any body bytes already received are ignored.
std::expected<HttpRequestLine, std::string> read_http_request(LoopbackStream& stream) {
  std::string buffer;
  char chunk[request_read_size];
  while (true) {
    auto got = stream.read(chunk, sizeof chunk);
    if (!got) return std::unexpected("Failed to read OAuth callback request: " + got.error());
    // A peer that ends its sending side early is not an error here: what has arrived so far is
    // parsed.
    if (*got == 0) break;
    buffer.append(chunk, *got);
    // Searches the whole buffer, not just the new chunk, because the four bytes can be split
    // between two reads.
    if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) break;
    // Tested after the search for the end, so a head whose last chunk crosses the limit still
    // passes. The buffer can reach at most 16384 + 1024 = 17408 bytes.
    if (buffer.size() > request_head_limit) return std::unexpected(std::string("OAuth callback request is too large"));
  }
  // Must come before parsing, since parse_request_line steps through the text by whole UTF-8
  // characters.
  if (!infra::is_valid_utf8(buffer)) return std::unexpected(std::string("OAuth callback request is not UTF-8"));
  if (buffer.empty()) return std::unexpected(std::string("OAuth callback request is empty"));
  std::string_view line = buffer;
  if (auto feed = line.find('\n'); feed != std::string_view::npos) {
    line = line.substr(0, feed);
    // Accepts both "\r\n" and a bare "\n" as the end of the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return parse_request_line(line);
}

// Splits at runs of Unicode whitespace and stops after three tokens. "GET /a HTTP/1.1" gives
// method "GET" and target "/a"; the version is checked but not returned. The line must be valid
// UTF-8.
std::expected<HttpRequestLine, std::string> parse_request_line(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < line.size() && tokens.size() < 3) {
    while (at < line.size() && infra::is_unicode_whitespace(infra::utf8_code_point_at(line, at)))
      at += infra::utf8_char_length(line, at);
    const std::size_t start = at;
    while (at < line.size() && !infra::is_unicode_whitespace(infra::utf8_code_point_at(line, at)))
      at += infra::utf8_char_length(line, at);
    // Trailing whitespace leaves start at the end of the line; the test keeps that from counting
    // as an empty token.
    if (at > start) tokens.push_back(line.substr(start, at - start));
  }
  if (tokens.empty()) return std::unexpected(std::string("OAuth callback request method is missing"));
  if (tokens.size() == 1) return std::unexpected(std::string("OAuth callback request target is missing"));
  if (tokens.size() == 2) return std::unexpected(std::string("OAuth callback request version is missing"));
  // Checks the prefix and not the number, so "HTTP/1.0" and "HTTP/2" pass alike.
  if (tokens[2].size() < 5 || !tokens[2].starts_with("HTTP/"))
    return std::unexpected(std::string("OAuth callback request version is invalid"));
  return HttpRequestLine{std::string(tokens[0]), std::string(tokens[1])};
}

// The host and port are there to make the target an absolute URL that parse_url can check; just
// the path and query reach the caller.
std::expected<RequestUrl, std::string> parse_request_url(std::string_view target) {
  std::string url;
  if (target.starts_with("http://") || target.starts_with("https://")) {
    url = std::string(target);
  } else if (target.starts_with("/")) {
    url = fmt::format("http://{}:{}{}", loopback_host, oauth_loopback_port(), target);
  } else {
    // Reached by the other request forms of HTTP, such as "*" or "host:443", and by an empty
    // target.
    return std::unexpected(std::string("OAuth callback request target is invalid"));
  }
  if (!infra::parse_url(url)) return std::unexpected(std::string("OAuth callback URL parse failed: invalid URL"));
  return split_url(url);
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  // Taken as unsigned so that bytes from 0x80 up format as two hex digits and not as negative
  // numbers. "mcp:read mcp:write" becomes "mcp%3Aread+mcp%3Awrite".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string form_urldecode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // Tests the raw input, so an escaped plus survives: "a%2Bb+c" becomes "a+b c", with %2B read
      // as 2 * 16 + 11 = 43.
      bytes += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      // An incomplete or malformed escape stays as written: "100%" and "%zz" come out unchanged.
      bytes += text[i];
    }
  }
  // Done once on the joined bytes, because a character like "%C3%A9" spans two escapes and neither
  // byte is valid UTF-8 alone.
  return infra::utf8_sanitize(bytes);
}

// Splits before decoding, so an escaped "&" or "=" inside a value separates nothing.
// "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y): empty pieces are skipped and the first "="
// divides.
std::vector<std::pair<std::string, std::string>> query_pairs(const RequestUrl& url) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!url.query) return pairs;
  std::string_view rest = *url.query;
  while (true) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      pairs.emplace_back(form_urldecode(pair.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : form_urldecode(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs;
}

// Names are compared after decoding and case matters. A name present without a value gives an
// empty string, not nullopt, so callers can tell empty from absent.
std::optional<std::string> query_param(const RequestUrl& url, std::string_view name) {
  for (auto& [key, value] : query_pairs(url))
    if (key == name) return value;
  return std::nullopt;
}

std::expected<std::string, std::string> validate_callback(const RequestUrl& url, std::string_view expected_state) {
  if (auto error = query_param(url, "error")) {
    auto description = query_param(url, "error_description");
    // The description is preferred as the readable text; the bare error code stands in when there
    // is none.
    return std::unexpected("OAuth authorization failed: " + (description ? *description : *error));
  }
  auto state = query_param(url, "state");
  if (!state) return std::unexpected(std::string("OAuth state is missing"));
  if (*state != expected_state) return std::unexpected(std::string("OAuth state mismatch"));
  auto code = query_param(url, "code");
  // Trimming serves the blank test alone; the code is returned untrimmed, as the token exchange
  // needs it exactly as issued.
  if (!code || infra::trim_whitespace(*code).empty()) return std::unexpected(std::string("OAuth code is missing"));
  return *code;
}

std::string new_code_verifier() { return base64url(infra::random_bytes(32)); }

// Hashes the verifier's characters as they are sent, not the random bytes behind them, as PKCE's
// S256 method requires. The 32 byte digest again gives 43 characters.
std::string code_challenge_s256(std::string_view code_verifier) {
  const auto digest = infra::sha256(code_verifier);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::expected<std::string, std::string> build_authorize_url(const infra::EnvConfig& region, std::string_view state,
                                                            std::string_view code_verifier) {
  const std::string endpoint = auth_url_base(region) + "/mcp-auth" + "/oauth2/authorize";
  // Makes sure of the "://" that split_url depends on; a region without a scheme in its domain
  // fails here with the "relative URL" text.
  if (!endpoint.contains("://") || !infra::parse_url(endpoint))
    return std::unexpected("OAuth authorize URL parse failed: " +
                           std::string(endpoint.contains("://") ? "invalid URL" : "relative URL without a base"));
  RequestUrl parts = split_url(endpoint);
  std::string query = parts.query.value_or("");
  // The redirect address must be the same one that the token exchange sends later, and the state
  // the one that validate_callback will compare.
  const std::pair<std::string_view, std::string> pairs[] = {
      {"client_id", region.auth_client_id},
      {"response_type", "code"},
      {"redirect_uri", oauth_loopback_redirect_uri()},
      {"scope", std::string(oauth_scope)},
      {"state", std::string(state)},
      // PKCE: the token request must prove it holds the verifier behind this challenge.
      {"code_challenge", code_challenge_s256(code_verifier)},
      {"code_challenge_method", "S256"},
  };
  for (const auto& [name, value] : pairs) {
    // Puts a separator only where something precedes, so a query already in the endpoint is kept
    // and extended.
    if (!query.empty()) query += '&';
    query += form_urlencode(name) + "=" + form_urlencode(value);
  }
  const auto fragment = endpoint.find('#');
  // Cuts at whichever of "?" and "#" comes first. With neither, both positions are npos and substr
  // keeps the whole endpoint.
  const std::string without_query = endpoint.substr(0, std::min(endpoint.find('?'), fragment));
  return without_query + "?" + query;
}

// Shortens but does not escape; html_page does that when the text goes into a page.
std::string sanitize_error(std::string_view error) {
  const auto trimmed = infra::trim_whitespace(error);
  if (trimmed.empty()) return std::string(authorization_failed_text);
  return std::string(infra::utf8_prefix(trimmed, shown_error_chars));
}

std::string html_page(std::string_view title, std::string_view message) {
  // The message can carry text taken from the callback's query, so both parts are escaped before
  // they enter the markup. The title is used twice and escaped once.
  const std::string t = infra::escape_html(title);
  return fmt::format(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>{}</title><style>{}</style></head>"
      "<body><main><h1>{}</h1><p>{}</p></main></body></html>",
      t, page_style, t, infra::escape_html(message));
}

std::string auth_failure_html_page(std::string_view language, std::string_view error) {
  std::string_view title = "Sign-in failed";
  if (language == "zh") title = "登录失败";
  else if (language == "ja") title = "ログインに失敗しました";
  return html_page(title, error);
}

// The link's custom scheme asks the system to bring up the desktop program; the page itself
// carries no token or code.
std::string auth_success_html_page(std::string_view language) {
  const SuccessTexts texts = success_texts(language);
  return fmt::format(
      "<!doctype html>\n<html lang=\"{}\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>{}</title>\n"
      "<style>\n{}\n</style>\n</head>\n<body>\n<main>\n"
      "<section class=\"panel\" aria-labelledby=\"auth-success-title\">\n"
      "<div class=\"brand\" aria-label=\"Ostrel by Quillop\">{}<div class=\"brand-text\">"
      "<div class=\"brand-name\">Ostrel</div><div class=\"brand-subtitle\">by quillop</div></div></div>\n"
      "<h1 id=\"auth-success-title\">{}</h1>\n"
      "<p class=\"return-copy\">{}<a class=\"desktop-link\" href=\"{}\">{}</a>{}</p>\n"
      "<p class=\"close-hint\">{}</p>\n</section>\n</main>\n</body>\n</html>\n",
      texts.lang, infra::escape_html(texts.title), success_style, brand_mark, infra::escape_html(texts.heading),
      infra::escape_html(texts.before), "ostrel-desktop://auth/complete", infra::escape_html(texts.link), infra::escape_html(texts.after),
      infra::escape_html(texts.hint));
}

std::expected<void, std::string> write_http_response(LoopbackStream& stream, std::uint16_t status,
                                                     std::string_view reason,
                                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                                     std::string_view body) {
  // size() counts bytes, which is what Content-Length needs; the Chinese and Japanese pages have
  // fewer characters than bytes.
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n", status, reason,
                                 body.size());
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  // Repeats until everything is accepted, because one write may take just part of the bytes. An
  // empty body passes without a write.
  const auto write_all = [&](std::string_view bytes, std::string_view failure) -> std::expected<void, std::string> {
    while (!bytes.empty()) {
      auto wrote = stream.write(bytes);
      if (!wrote) return std::unexpected(std::string(failure) + wrote.error());
      // Zero accepted bytes would leave the loop repeating without progress, so it counts as a
      // failure.
      if (*wrote == 0) return std::unexpected(std::string(failure) + "write accepted no bytes");
      bytes.remove_prefix(*wrote);
    }
    return {};
  };
  if (auto wrote = write_all(head, "Failed to write OAuth callback response: "); !wrote) return wrote;
  if (auto wrote = write_all(body, "Failed to write OAuth callback response body: "); !wrote) return wrote;
  // Comes after the whole body, as nothing can be sent once the sending side is closed.
  if (auto shut = stream.shutdown_send(); !shut)
    return std::unexpected("Failed to close OAuth callback response: " + shut.error());
  return {};
}

std::expected<void, std::string> write_html_response(LoopbackStream& stream, std::uint16_t status,
                                                     std::string_view reason, std::string_view page) {
  return write_http_response(stream, status, reason, {{"Content-Type", "text/html; charset=utf-8"}}, page);
}

std::expected<void, std::string> write_plain_response(LoopbackStream& stream, std::uint16_t status,
                                                      std::string_view reason, std::string_view text) {
  return write_http_response(stream, status, reason, {{"Content-Type", "text/plain; charset=utf-8"}}, text);
}

// The short page is for a browser that does not follow the Location header.
std::expected<void, std::string> write_redirect_response(LoopbackStream& stream, std::string_view location) {
  return write_http_response(stream, 302, "Found",
                             {{"Location", std::string(location)}, {"Content-Type", "text/html; charset=utf-8"}},
                             html_page("Redirecting", "Redirecting to the sign-in page."));
}

}  // namespace ostrel::runtime
