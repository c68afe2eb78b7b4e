/*
 * Turns a request path into the bytes of an embedded file and supplies the header values that go
 * with it. load_ui_asset resolves the path to a table key, finds the entry by binary search, and
 * either hands out the stored Brotli stream or unpacks it; accepts_brotli reads the request header
 * that tells whether a client can take the packed form. Content type and cache policy are worked
 * out from the key alone. The remaining functions reduce configured addresses to bare origins and
 * write the page's security policy. No state is kept between calls, and the table is only read.
 */
#include "shell/ui_assets.hpp"

#include <brotli/decode.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <utility>

#include "infra/config/service_regions.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::shell {
namespace {

// lower_bound gives the first entry whose key is not less than the wanted one, which may be a
// different, greater key, so equality is tested too. The search works only while the entries are
// sorted by this same comparison. The result points into the table's own storage and is null for
// an unknown key.
const UiAssetEntry* find_entry(const UiAssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const UiAssetEntry& entry, std::string_view k) { return entry.key < k; });
  return it != table.entries.end() && it->key == key ? &*it : nullptr;
}

std::string percent_decoded(std::string_view path) {
  if (path.find('%') == std::string_view::npos) return std::string(path);
  // The URL parser decodes; a path it refuses is looked up as written.
  auto url = infra::parse_url("http://127.0.0.1/" + std::string(path));
  // The parsed path begins with "/"; it is cut off because the caller puts its own "/" in front of
  // each key it tries.
  return url ? url->path.substr(1) : std::string(path);
}

}  // namespace

std::string resolve_ui_asset_key(const UiAssetTable& table, std::string_view request_path) {
  std::string_view path = request_path;
  // A lone "/" is used up by this step, leaves an empty path and becomes index.html; "/docs/"
  // becomes "docs" and is tried as "/docs", "/docs.html" and "/docs/index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  std::string name = path.empty() ? std::string("index.html") : percent_decoded(path);
  for (std::string key : {"/" + name, "/" + name + ".html", "/" + name + "/index.html"}) {
    if (find_entry(table, key)) return key;
  }
  // The preview windows' page never falls back to the main interface: a
  // preview window without its page shows "Not found", not the application.
  if (name == "document-preview.html" || name == "document-preview") return {};
  // A missing file (a name with an extension: a script, a style sheet, an image) is not found, never the
  // main page in its place: a script answered with HTML leaves the page blank.
  auto last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  // Only the last segment counts: a missing "assets/app.js" has a dot there and gets no key, while
  // "v1.2/settings" has none and falls through to the main page.
  if (last.find('.') != std::string::npos) return {};
  return find_entry(table, "/index.html") ? std::string("/index.html") : std::string();
}

std::string_view ui_asset_content_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
  }};
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // A dot counts only after the last slash, so "/v1.2/readme" has no extension and gets the
  // generic type. Whole extensions are compared in lower case: ".PNG" matches ".png", and ".json"
  // is not taken for ".js".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string extension = infra::ascii_lowercase(key.substr(dot));
    for (const auto& [ext, type] : kTypes) {
      if (ext == extension) return type;
    }
  }
  return "application/octet-stream";
}

std::expected<UiAsset, std::string> load_ui_asset(const UiAssetTable& table, std::string_view request_path,
                                                  bool send_brotli) {
  std::string key = resolve_ui_asset_key(table, request_path);
  const UiAssetEntry* entry = key.empty() ? nullptr : find_entry(table, key);
  if (!entry) return std::unexpected(fmt::format("asset not found: {}", request_path));
  // The offset is checked first so that the subtraction cannot wrap, and adding offset and size,
  // which could overflow, is avoided. With a blob of 100 bytes, offset 90 and size 20 fail because
  // 20 exceeds the remaining 10.
  if (entry->offset > table.blob.size() || entry->size > table.blob.size() - entry->offset) {
    return std::unexpected(fmt::format("asset {} lies outside the embedded blob", key));
  }
  if (send_brotli) {
    const auto* packed = reinterpret_cast<const char*>(table.blob.data() + entry->offset);
    // The members are initialized in order, so `key` is already moved from when the type is looked
    // up; entry->key, a view into the table, is still intact.
    return UiAsset{std::move(key), ui_asset_content_type(entry->key), std::string(packed, entry->size), true};
  }
  std::string bytes(entry->raw_size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written. A stream longer than
  // raw_size fails for lack of room; a shorter one succeeds in the decoder and is caught by the
  // size comparison.
  std::size_t decoded_size = bytes.size();
  auto result = BrotliDecoderDecompress(entry->size, table.blob.data() + entry->offset, &decoded_size,
                                        reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry->raw_size) {
    return std::unexpected(fmt::format("asset {} does not decompress", key));
  }
  return UiAsset{std::move(key), ui_asset_content_type(entry->key), std::move(bytes), false};
}

bool accepts_brotli(std::string_view accept_encoding) {
  std::string header = infra::ascii_lowercase(accept_encoding);
  std::erase_if(header, [](char c) { return c == ' ' || c == '\t'; });
  // Remembers what "*" said, used only when the list never names "br". An explicit "br" decides at
  // once wherever it stands: "*, br;q=0" gives false, "br, *;q=0" gives true, and an empty header
  // gives false.
  bool any = false;
  std::string_view rest = header;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    auto semicolon = item.find(';');
    std::string_view coding = item.substr(0, semicolon);
    // "q=0", "q=0.0", ...: the coding is refused.
    std::string_view quality = semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
    // Refused means that nothing but zeros and dots follows "q=". For "gzip, br;q=0.5" the search
    // stops at the 5, so "br" is admitted; a bare "q=" does not count as a refusal.
    bool refused = quality.starts_with("q=") && quality.size() > 2 &&
                   quality.find_first_not_of("0.", 2) == std::string_view::npos;
    if (coding == "br") return !refused;
    if (coding == "*") any = !refused;
  }
  return any;
}

std::string_view ui_asset_cache_control(std::string_view key) {
  constexpr std::string_view kept = "public, max-age=31536000, immutable";
  constexpr std::string_view not_stored = "no-store";
  if (!key.starts_with("/assets/")) return not_stored;
  std::string_view name = key.substr(key.rfind('/') + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return not_stored;
  std::string_view stem = name.substr(0, dot);
  constexpr std::size_t hash_length = 8;
  // The dash is looked for at a fixed place, since the hash itself may contain dashes. In
  // "index-Ab3_x-9Q.js" the stem has 14 characters and the one at index 5 is "-", so the file is
  // kept. The size test keeps the index from wrapping and asks for at least one character before
  // the dash.
  if (stem.size() <= hash_length + 1 || stem[stem.size() - hash_length - 1] != '-') return not_stored;
  for (char c : stem.substr(stem.size() - hash_length)) {
    bool hash_char = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!hash_char) return not_stored;
  }
  return kept;
}

std::string ui_content_security_policy(std::uint16_t port, const std::vector<std::string>& service_origins) {
  std::string extra;
  // Each origin brings its own leading space, so the list joins the end of connect-src and an
  // empty list adds nothing. The text goes in unchecked: callers must pass bare origins, as
  // service_address_origin returns them.
  for (const auto& origin : service_origins) extra += " " + origin;
  return fmt::format(
      "script-src 'self'; connect-src 'self' ws://127.0.0.1:{0} ws://localhost:{0} document-preview:{1}; "
      "img-src 'self' data: blob: http: https:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
      "base-uri 'none'",
      port, extra);
}

std::string service_address_origin(std::string_view address) {
  if (address.empty()) return {};
  auto parts = infra::parse_url(address);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->ascii_host.empty()) return {};
  // A policy source is a bare origin; anything that could end it (";", ",", space) is refused.
  if (parts->ascii_host.find_first_of(" ;,'\"") != std::string::npos) return {};
  // Built from scheme, host and port alone, which drops any path or query of the address.
  std::string origin = parts->scheme + "://" + parts->ascii_host;
  if (parts->port) origin += ":" + std::to_string(*parts->port);
  return origin;
}

std::vector<std::string> ui_service_connect_origins() {
  std::vector<std::string> origins;
  for (auto env : {infra::AuthEnv::us, infra::AuthEnv::cn, infra::AuthEnv::eu, infra::AuthEnv::stage}) {
    auto config = infra::env_config(env);
    // The pointers refer to this round's `config` and must not outlive it. An address that is not
    // configured yields an empty origin and is skipped.
    for (const std::string* address : {&config.connect_domain, &config.open_service_domain, &config.tessmar_domain,
                                       &config.remote_config_url}) {
      auto origin = service_address_origin(*address);
      if (!origin.empty() && std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(origin);
    }
  }
  return origins;
}

}  // namespace ostrel::shell
