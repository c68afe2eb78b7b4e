#pragma once
// The web interface's files, embedded in the program: one blob of Brotli
// streams and a table from key ("/index.html", "/assets/...") to the stream of
// each file, sorted by key. The build packs the interface's output folder into
// it (cmake/ui_bundle.cmake).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::shell {

struct UiAssetEntry {
  std::string_view key;
  std::size_t offset;    // into the blob
  std::size_t size;      // compressed bytes
  std::size_t raw_size;  // bytes once decompressed
};

struct UiAssetTable {
  std::span<const UiAssetEntry> entries;  // sorted by key
  std::span<const unsigned char> blob;
};

// The table compiled into the program.
UiAssetTable embedded_ui_assets();

// The key a request path (without its query) is served from: a trailing "/"
// removed, percent-decoded, then the first of path, path + ".html",
// path + "/index.html" and "/index.html" that the table holds. Empty when none.
std::string resolve_ui_asset_key(const UiAssetTable& table, std::string_view request_path);

// The content type of a file by its extension ("text/html; charset=utf-8", ...).
std::string_view ui_asset_content_type(std::string_view key);

struct UiAsset {
  std::string key;
  std::string_view content_type;
  std::string bytes;   // decompressed, or the packed Brotli stream when `brotli`
  bool brotli = false;
};

// The file served at `request_path`, decompressed; an error when no key fits
// or the stream does not decompress to its recorded size. With
// `send_brotli`, the packed stream as it is instead (for a client that
// accepts "br").
std::expected<UiAsset, std::string> load_ui_asset(const UiAssetTable& table, std::string_view request_path,
                                                  bool send_brotli = false);

// Whether an Accept-Encoding header value admits "br": named (or "*") without q=0.
bool accepts_brotli(std::string_view accept_encoding);

// Cache-Control of a served file: the build's fingerprinted files
// ("/assets/<name>-<8-character hash>.<ext>") never change under their name
// and may be kept for good; the page and every other file are not stored.
std::string_view ui_asset_cache_control(std::string_view key);

// The content security policy of every page the bridge on `port` serves:
// scripts only from the bridge itself, connections to it and its WebSocket
// (both loopback names), images also from the web, no plug-ins, no <base>.
// `service_origins` are the further origins the page may fetch from.
std::string ui_content_security_policy(std::uint16_t port, const std::vector<std::string>& service_origins = {});

// The origin ("scheme://host[:port]") of a configured http(s) address; empty
// for an empty address or one that is not http(s).
std::string service_address_origin(std::string_view address);

// The origins of the maker services the page fetches itself (account service,
// Open Platform service, gateway, remote configuration file) of every region
// where they are configured, each once, in region order.
std::vector<std::string> ui_service_connect_origins();

}  // namespace ostrel::shell
