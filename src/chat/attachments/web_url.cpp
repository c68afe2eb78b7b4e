/*
 * Splits a link into decoded parts with libcurl's URL API, reached through the shared library
 * object. Parsing fills one handle, each part is copied out of it, and the handle is released on
 * every return path. The query is fetched still encoded and decoded here, after it has been split.
 */
#include "chat/attachments/web_url.hpp"

#include <memory>

#include "infra/net/curl_library.hpp"

namespace ostrel::chat {
namespace {

// The library is dereferenced unchecked, which holds because handles are created only after the
// check in parse_web_url.
struct UrlDeleter {
  void operator()(CURLU* handle) const { infra::curl_library()->url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> url_part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
  const auto& curl = *infra::curl_library();
  char* text = nullptr;
  // A part the URL lacks is reported as an error code, so it comes back as none.
  if (curl.url_get(handle, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  // The text was allocated by libcurl and must go back through its own free, after the copy is
  // made.
  curl.free(text);
  return value;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded decoding: "+" is a space, "%XX" a byte;
// a "%" without two hex digits stays as written.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the byte for "/".
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> query_parameters(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> parameters;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the loop would never finish.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // Only the first "=" splits, and empty pairs are skipped: "a=1&&b&c=x=y" gives (a, 1), (b,
    // empty) and (c, x=y). Splitting before decoding keeps an encoded "&" or "=" inside its value.
    if (equals == std::string_view::npos) parameters.emplace_back(form_decode(pair), "");
    else parameters.emplace_back(form_decode(pair.substr(0, equals)), form_decode(pair.substr(equals + 1)));
  }
  return parameters;
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view text) {
  if (!infra::curl_library()) return std::nullopt;
  const auto& curl = *infra::curl_library();
  UrlHandle handle(curl.url());
  const std::string url(text);
  // The flag admits schemes libcurl cannot transfer, so callers must check the scheme themselves.
  if (!handle || curl.url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto path = url_part(handle.get(), CURLUPART_PATH, CURLU_URLDECODE);
  auto serialized = url_part(handle.get(), CURLUPART_URL);
  // Scheme, path and serialised form are required; a missing host or query just becomes empty.
  if (!scheme || !path || !serialized) return std::nullopt;
  WebUrl parsed{.scheme = std::move(*scheme),
                .host = url_part(handle.get(), CURLUPART_HOST).value_or(""),
                .path = std::move(*path),
                .query = query_parameters(url_part(handle.get(), CURLUPART_QUERY).value_or("")),
                .serialized = std::move(*serialized)};
  return parsed;
}

}  // namespace ostrel::chat
