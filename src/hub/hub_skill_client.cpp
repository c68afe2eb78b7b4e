#include "hub/hub_skill_client.hpp"

#include <fmt/core.h>

#include "infra/config/service_regions.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/net/curl_library.hpp"
#include "infra/net/http_status_text.hpp"
#include "infra/net/url.hpp"

namespace ostrel::hub {
namespace {

constexpr std::chrono::milliseconds list_total_timeout{15000};

// The current region's base URL, parsed.
std::expected<std::string, std::string> hub_base_url() {
  const std::string base = infra::env_config(infra::get_current_env()).ostrel_service_domain;
  if (!infra::url_scheme(base)) return std::unexpected(std::string("HUB_BASE_URL_INVALID: relative URL without a base"));
  auto parts = infra::parse_url(base);
  if (!parts) return std::unexpected(std::string("HUB_BASE_URL_INVALID: invalid URL"));
  return base;
}

// A path segment as the URL rules encode it: controls, space, the
// delimiters and every non-ASCII byte percent-encoded.
std::string encode_segment(const std::string& text) {
  static constexpr std::string_view reserved = " \"#<>?`{}/%^|[]\\";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || reserved.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

infra::HttpRequest HubHttpClient::get(std::string url, std::optional<std::chrono::milliseconds> total) const {
  infra::HttpRequest request;
  request.url = std::move(url);
  request.connect_timeout = connect_timeout;
  request.total_timeout = total.value_or(total_timeout);
  request.public_addresses_only = true;
  return with_hub_access_headers(std::move(request));
}

std::expected<HubHttpClient, std::string> new_hub_http_client() {
  if (const auto& curl = infra::curl_library(); !curl) return std::unexpected("HUB_HTTP_CLIENT_FAILED: " + curl.error());
  return HubHttpClient{};
}

infra::HttpRequest with_hub_access_headers(infra::HttpRequest request) {
  request.headers.emplace_back("x-user-id", "xxxx");
  request.headers.emplace_back("x-tenant-id", "xxxxx");
  request.headers.emplace_back("x-quillop-from", "w-desktop");
  return request;
}

std::expected<std::string, std::string> hub_list_url() {
  auto base = hub_base_url();
  if (!base) return base;
  auto url = infra::url_with_path_and_query(*base, "/hub/skill/list", std::string("tags=desktop&source=official"));
  if (!url) return std::unexpected(std::string("HUB_LIST_URL_INVALID: invalid URL"));
  return *url;
}

std::expected<std::string, std::string> hub_export_url(const std::string& skill_id) {
  auto base = hub_base_url();
  if (!base) return base;
  auto parts = infra::parse_url(*base);
  if (!parts || parts->host.empty()) return std::unexpected(std::string("HUB_EXPORT_URL_CANNOT_BE_BASE"));
  auto url = infra::url_with_path_and_query(*base, "/hub/skill/by-id/" + encode_segment(skill_id) + "/export",
                                            std::nullopt);
  if (!url) return std::unexpected(std::string("HUB_EXPORT_URL_CANNOT_BE_BASE"));
  return *url;
}

std::expected<std::string, std::string> hub_base_url_cache_key() {
  auto base = hub_base_url();
  if (!base) return base;
  auto key = infra::canonical_url(*base);
  if (!key) return std::unexpected(std::string("HUB_BASE_URL_INVALID: invalid URL"));
  return *key;
}

std::expected<std::vector<HubSkillRemoteItem>, std::string> fetch_hub_skill_list(const HubHttpClient& client) {
  auto url = hub_list_url();
  if (!url) return std::unexpected(std::move(url.error()));
  std::optional<long> status;
  std::string body;
  bool oversized = false;
  auto response = infra::http_stream(
      client.get(*url, infra::slow_constant(list_total_timeout)),
      [&](std::string_view chunk) {
        if (!status || *status < 200 || *status > 299) return false;  // an error's body is not read
        oversized = body.size() + chunk.size() > infra::max_gathered_body_bytes;
        if (!oversized) body.append(chunk);
        return !oversized;
      },
      {}, [&](const infra::HttpResponse& head) { status = head.status; });
  if (status && (*status < 200 || *status > 299)) {
    return std::unexpected("HUB_LIST_HTTP_ERROR: " + infra::http_status_text(*status));
  }
  if (oversized)
    return std::unexpected(
        fmt::format("HUB_LIST_PARSE_FAILED: the answer body grew past {} bytes", infra::max_gathered_body_bytes));
  if (!response) {
    // Before the head the request failed; after it, the body could not be read.
    return std::unexpected((status ? "HUB_LIST_PARSE_FAILED: " : "HUB_LIST_FETCH_FAILED: ") + response.error().message);
  }
  auto reply = infra::read_json_text<HubSkillListResponse>(body);
  if (!reply) return std::unexpected("HUB_LIST_PARSE_FAILED: " + reply.error());
  if (!reply->status) return std::unexpected(std::string("HUB_LIST_API_STATUS_FALSE"));
  return std::move(reply->data.items);
}

}  // namespace ostrel::hub
