#pragma once
// URLs read with libcurl's URL parser, never by hand: the parts of an absolute
// URL, the local path a `file:` URL names, and a URL fit for an error text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::infra {

struct UrlParts {
  std::string scheme;                 // lower case
  std::string host;                   // as written; empty for `file:` URLs
  std::string ascii_host;             // the host with international names in punycode
  std::optional<std::uint16_t> port;  // only when the URL names one
  std::string path;                   // percent-decoded; "/" when the URL has none
  std::string raw_path;               // the same path as written, still percent-encoded
  bool has_credentials = false;
  bool has_query = false;
  bool has_fragment = false;
};

// None when the parser refuses the text: no scheme, a `file:` URL naming a
// host other than localhost, a path whose decoding holds U+0000, ...
std::optional<UrlParts> parse_url(std::string_view url);

// The local path of a `file:` URL ("file:///a/b%20c", "file://localhost/a",
// "file:/a"), query and fragment dropped; none for any other URL or a
// relative path.
std::optional<std::filesystem::path> file_url_path(std::string_view url);

// The URL with its path replaced (`path` as written, percent-encoded), its query
// set to `query` or removed when none, and its fragment removed; none when
// `url` does not parse.
std::optional<std::string> url_with_path_and_query(const std::string& url, const std::string& path,
                                                   const std::optional<std::string>& query);

// The scheme, lower-cased, when `text` begins with one and a ":" (a letter,
// then letters, digits, "+", "-" or "."), as an absolute URL does, whether or
// not libcurl can parse the rest ("data:", "mailto:"); none otherwise.
std::optional<std::string> url_scheme(std::string_view text);

// The URL with its path replaced (`path` as written, percent-encoded), query
// and fragment kept; none when `url` does not parse.
std::optional<std::string> url_with_path(const std::string& url, const std::string& path);

// The URL written in its standard form: scheme and host in lower case, a
// default port left out, "." and ".." path segments resolved, an empty path
// written "/", query and fragment kept. None for a text the parser refuses
// (a relative reference, say).
std::optional<std::string> canonical_url(std::string_view url);

// `reference` (a redirect's Location, say) resolved against the absolute URL
// `base`, in the standard form; none when either does not parse.
std::optional<std::string> resolve_url_reference(const std::string& base, const std::string& reference);

// The URL with its user name and password removed and the value of each query
// parameter named like a credential (`names_credential`: "api_key",
// "access_token", "sig", ...) written "[redacted]", for messages; a text the
// parser refuses (never sent anywhere) is kept unless it may hold a user part
// ("<unparsable URL>").
std::string url_without_credentials(const std::string& url);

// The values of the query parameters named like credentials, as written and
// percent-decoded, so that a text quoting either form can be cleaned of it;
// none when the URL does not parse.
std::vector<std::string> url_query_credentials(const std::string& url);

}  // namespace ostrel::infra
