#pragma once
// The skill hub's catalogue side: its URLs from the current service region's
// `ostrel_service_domain`, the settings every hub request uses, the three
// identity headers, the catalogue reply and the list request.
//
// Every hub request follows the project's outbound address rule: a hub
// address, or a redirect from it, that reaches a loopback, private or
// link-local address is refused before anything is sent. No authorization,
// cookie or token ever goes to the hub.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infra/net/http_client.hpp"
#include "infra/records/record.hpp"

namespace ostrel::hub {

struct HubSkillRemoteItem {
  std::string id;
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> published_version;
  std::string intro;
  std::optional<std::string> description;
  std::string source;
  std::string status;

  static constexpr infra::RecordForm form{.name = "HubSkillRemoteItem", .refuses_duplicates = true, .streams_text = true};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("name", r.name);
    f.optional("version", r.version);
    f.optional("published_version", r.published_version);
    f.defaulted("intro", r.intro);
    f.optional("description", r.description);
    f.defaulted("source", r.source);
    f.defaulted("status", r.status);
  }
};

struct HubSkillListData {
  std::uint32_t total = 0;  // read, then dropped: the catalogue is `items`
  std::vector<HubSkillRemoteItem> items;

  static constexpr infra::RecordForm form{.name = "HubSkillListData", .refuses_duplicates = true, .streams_text = true};
  static void describe(auto& f, auto& r) {
    f.required("total", r.total);
    f.required("items", r.items);
  }
};

struct HubSkillListResponse {
  bool status = false;
  HubSkillListData data;

  static constexpr infra::RecordForm form{.name = "HubSkillListResponse", .refuses_duplicates = true, .streams_text = true};
  static void describe(auto& f, auto& r) {
    f.required("status", r.status);
    f.required("data", r.data);
  }
};

// The settings of every hub request: connect within 10 s, a total of 120 s
// unless the request sets its own, public addresses only.
struct HubHttpClient {
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{120000};

  // A GET of `url` with these settings and the identity headers.
  infra::HttpRequest get(std::string url, std::optional<std::chrono::milliseconds> total = std::nullopt) const;
};

// "HUB_HTTP_CLIENT_FAILED: " + text when libcurl cannot be loaded.
std::expected<HubHttpClient, std::string> new_hub_http_client();

// Adds exactly x-user-id, x-tenant-id and x-quillop-from, in this order.
infra::HttpRequest with_hub_access_headers(infra::HttpRequest request);

// <base>/hub/skill/list?tags=desktop&source=official (the base's own path,
// query and fragment replaced).
std::expected<std::string, std::string> hub_list_url();
// <base>/hub/skill/by-id/<id, one percent-encoded segment>/export.
std::expected<std::string, std::string> hub_export_url(const std::string& skill_id);
// The base URL in its standard form (scheme and host lower-cased, an empty
// path as "/"): the key the catalogue is cached under.
std::expected<std::string, std::string> hub_base_url_cache_key();

// One catalogue request (15 s in all); the items as they came.
std::expected<std::vector<HubSkillRemoteItem>, std::string> fetch_hub_skill_list(const HubHttpClient& client);

}  // namespace ostrel::hub
