/*
 * Reads, rewrites and cleans URLs through libcurl's URL API. Apart from url_scheme, which scans
 * the text itself, the public functions reach parsed_handle first, directly or through parse_url,
 * and then read pieces with part; each call owns its handle, so no parsed URL outlives a call.
 * url_without_credentials and url_query_credentials share query_parameters, so both agree on which
 * values are credentials. The only state kept here between calls is a per-thread ICU converter for
 * international host names.
 */
#include "infra/net/url.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

#include <unicode/uidna.h>

#include "infra/net/curl_library.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/user_secrets.hpp"

namespace ostrel::infra {
namespace {

// Lets unique_ptr own a CURLU handle. unique_ptr skips its deleter for a null handle, so
// url_cleanup is not looked up when parsed_handle gave up before libcurl was loaded.
struct UrlDeleter {
  void operator()(CURLU* handle) const { loaded_curl().url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// No handle when the URL does not parse (or libcurl cannot be loaded).
UrlHandle parsed_handle(const std::string& url) {
  // This check must come before any use of loaded_curl(). The other functions rely on it: they
  // touch loaded_curl() only once they hold a handle from here.
  if (!curl_library()) return nullptr;
  UrlHandle handle(loaded_curl().url());
  // CURLU_NON_SUPPORT_SCHEME accepts schemes this libcurl cannot transfer, since the URL is only
  // being read, not fetched.
  if (!handle || loaded_curl().url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return nullptr;
  }
  return handle;
}

// The part's text; none when the URL has no such part (or it cannot be had).
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (loaded_curl().url_get(handle, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  // The text belongs to libcurl: it is copied first and then released with libcurl's own free, not
  // the C++ runtime's.
  std::string value(text);
  loaded_curl().free(text);
  return value;
}

// The host as the URL Standard's domain-to-ASCII gives it (UTS #46,
// nontransitional, as browsers do); an ASCII host, or one that does not
// convert, is kept as written. libcurl's own punycode conversion goes through
// the process locale, so it is not used.
std::string ascii_host_name(const std::string& host) {
  if (std::ranges::all_of(host, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return host;
  // Opened once per thread on first use, so no lock is needed, and closed when the thread ends. A
  // failed open is kept too: that thread then returns international hosts as written.
  thread_local const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(status) ? opened : nullptr, &uidna_close);
  }();
  if (!idna) return host;
  // The conversion gets a fixed buffer and no second try: a result that does not fit sets a
  // failure status, and the host is returned as written.
  std::string out(host.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uidna_nameToASCII_UTF8(idna.get(), host.data(), static_cast<int32_t>(host.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  // Two kinds of failure are checked: status reports that the call itself failed, info.errors that
  // the name breaks an IDNA rule. When both are clear, "bücher.example" comes back as
  // "xn--bcher-kva.example".
  if (U_FAILURE(status) || info.errors != 0) return host;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// "%41" is "A", "+" a space (a form-encoded query's way); a "%" without
// two hexadecimal digits stays as written.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text: in "a%4" the "%" is at 1 and 1 + 2 is not below 3, so
    // it is copied unchanged. The extra step of 2 jumps over the digits, so a decoded "%" is not
    // decoded again: "%2541" gives "%41".
    if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c == '+' ? ' ' : c);
    }
  }
  return out;
}

// Keeps the spelling of the query, so that a rewritten URL changes only in its credential values.
struct QueryParameter {
  std::string as_written;       // "name=value" or "name"
  std::string name_as_written;
  std::string value_as_written;
  bool credential = false;      // a value under a credential's name
};

// The "&"-separated parameters of a query as written.
std::vector<QueryParameter> query_parameters(std::string_view query) {
  std::vector<QueryParameter> parameters;
  std::size_t start = 0;
  // "<=" rather than "<" yields the empty piece after a trailing "&", so joining the pieces again
  // keeps it. For "a&" (size 2) the pieces are "a" at 0 and "" at 2; start then becomes 3 and the
  // loop ends. An empty query gives one empty parameter.
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    QueryParameter parameter{.as_written = std::string(piece)};
    // Only the first "=" separates: "k=a=b" has the value "a=b". Without one, substr(0, npos)
    // makes the whole piece the name.
    const std::size_t equals = piece.find('=');
    parameter.name_as_written = std::string(piece.substr(0, equals));
    if (equals != std::string_view::npos) {
      parameter.value_as_written = std::string(piece.substr(equals + 1));
      // The name is decoded before the test, so "api%5Fkey" is judged as "api_key". An empty value
      // holds nothing to hide and is not marked.
      parameter.credential = !parameter.value_as_written.empty() &&
                             names_credential(percent_decoded(parameter.name_as_written));
    }
    parameters.push_back(std::move(parameter));
    start = end + 1;
  }
  return parameters;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  auto handle = parsed_handle(std::string(url));
  if (!handle) return std::nullopt;
  UrlParts parts;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto path = part(handle.get(), CURLUPART_PATH, CURLU_URLDECODE);
  // Scheme and path are required; a path that cannot be decoded therefore refuses the whole URL,
  // while a missing host or port does not.
  if (!scheme || !path) return std::nullopt;
  parts.scheme = std::move(*scheme);
  parts.path = std::move(*path);
  parts.raw_path = part(handle.get(), CURLUPART_PATH).value_or(parts.path);
  parts.host = part(handle.get(), CURLUPART_HOST).value_or("");
  parts.ascii_host = ascii_host_name(parts.host);
  if (auto port = part(handle.get(), CURLUPART_PORT)) {
    std::uint16_t number = 0;
    // from_chars reports a number above 65535 as out of range, and the end check refuses digits
    // followed by anything else, so a port is either read whole or the URL is refused.
    auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
    if (error != std::errc() || end != port->data() + port->size()) return std::nullopt;
    parts.port = number;
  }
  parts.has_credentials =
      part(handle.get(), CURLUPART_USER).has_value() || part(handle.get(), CURLUPART_PASSWORD).has_value();
  parts.has_query = part(handle.get(), CURLUPART_QUERY).has_value();
  parts.has_fragment = part(handle.get(), CURLUPART_FRAGMENT).has_value();
  return parts;
}

std::optional<std::filesystem::path> file_url_path(std::string_view url) {
  auto parts = parse_url(url);
  // Works on the decoded path, so "%20" is already a space in the result.
  if (!parts || parts->scheme != "file" || !parts->path.starts_with('/')) return std::nullopt;
  return std::filesystem::path(parts->path);
}

std::optional<std::string> url_with_path_and_query(const std::string& url, const std::string& path,
                                                   const std::optional<std::string>& query) {
  auto handle = parsed_handle(url);
  if (!handle) return std::nullopt;
  if (loaded_curl().url_set(handle.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // A null text removes the query, whereas an empty `query` string is still handed over as a
  // value.
  if (loaded_curl().url_set(handle.get(), CURLUPART_QUERY, query ? query->c_str() : nullptr, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  loaded_curl().url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return part(handle.get(), CURLUPART_URL);
}

// Stops at the first character that decides: "data:x" gives "data", "a/b:c" gives none because of
// the "/", and text without a ":" runs to the end and gives none. One letter is enough, so "C:\x"
// gives "c".
std::optional<std::string> url_scheme(std::string_view text) {
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return ascii_lowercase(text.substr(0, i));
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> url_with_path(const std::string& url, const std::string& path) {
  auto handle = parsed_handle(url);
  if (!handle) return std::nullopt;
  if (loaded_curl().url_set(handle.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

std::optional<std::string> canonical_url(std::string_view url) {
  auto handle = parsed_handle(std::string(url));
  if (!handle) return std::nullopt;
  // libcurl keeps a host's letter case as written, while the standard form
  // has it in lower case; the host is set again lowered (an IPv6 literal or
  // a percent-encoded name lowers harmlessly).
  if (auto host = part(handle.get(), CURLUPART_HOST)) {
    std::string lowered = ascii_lowercase(*host);
    // The host is set only when lowering changed it, which spares most URLs a needless step that
    // could fail.
    if (lowered != *host && loaded_curl().url_set(handle.get(), CURLUPART_HOST, lowered.c_str(), 0) != CURLUE_OK) {
      return std::nullopt;
    }
  }
  // libcurl writes a port that equals the scheme's default unless asked not to.
  return part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

std::optional<std::string> resolve_url_reference(const std::string& base, const std::string& reference) {
  auto handle = parsed_handle(base);
  if (!handle) return std::nullopt;
  // Setting a URL on a handle that holds one resolves a relative reference against it.
  if (loaded_curl().url_set(handle.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto resolved = part(handle.get(), CURLUPART_URL);
  // The joined URL goes through canonical_url again because the reference may bring its own host
  // in upper case or a default port.
  return resolved ? canonical_url(*resolved) : std::nullopt;
}

std::string url_without_credentials(const std::string& url) {
  if (auto handle = parsed_handle(url)) {
    loaded_curl().url_set(handle.get(), CURLUPART_USER, nullptr, 0);
    loaded_curl().url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
    if (auto query = part(handle.get(), CURLUPART_QUERY)) {
      std::string kept;
      for (const auto& parameter : query_parameters(*query)) {
        if (!kept.empty()) kept += '&';
        kept += parameter.credential ? parameter.name_as_written + "=" + std::string(user_secret_marker)
                                     : parameter.as_written;
      }
      if (loaded_curl().url_set(handle.get(), CURLUPART_QUERY, kept.c_str(), 0) != CURLUE_OK)
        return "<unparsable URL>";
    }
    if (auto text = part(handle.get(), CURLUPART_URL)) return *text;
  }
  // Reached when there is no handle or the URL cannot be written back. An "@" may follow a user
  // name and password, so such a text is replaced whole.
  return url.find('@') == std::string::npos ? url : std::string("<unparsable URL>");
}

std::vector<std::string> url_query_credentials(const std::string& url) {
  std::vector<std::string> values;
  auto handle = parsed_handle(url);
  if (!handle) return values;
  auto query = part(handle.get(), CURLUPART_QUERY);
  if (!query) return values;
  for (const auto& parameter : query_parameters(*query)) {
    if (!parameter.credential) continue;
    // Both forms are added even when they are equal, so a caller can meet duplicates. "a%2Bb" adds
    // "a%2Bb" and "a+b".
    values.push_back(parameter.value_as_written);
    values.push_back(percent_decoded(parameter.value_as_written));
  }
  return values;
}

}  // namespace ostrel::infra
