#pragma once
// Where telemetry events go: one POST per event to the usage-tracking service
// of the current service region, or nowhere (events are then dropped).
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "telemetry/event.hpp"

namespace ostrel::telemetry {

inline constexpr std::string_view kTrackingPath = "/ostrel/tracking/add";

using HeaderMap = std::vector<std::pair<std::string, std::string>>;

// Adds (or replaces) the header when the value is usable: present, not blank
// after trimming, and free of control bytes other than tab. The trimmed value is sent.
void insert_optional_header(HeaderMap& headers, std::string_view name, const std::optional<std::string>& value);

// "X-User-ID", "X-Tenant-ID" and "X-Client-ID" from the event's ids, when usable.
HeaderMap tracking_headers(const TelemetryEvent& event);

struct TrackingPayload {
  std::string event_type = "OSTREL DESKTOP";
  std::string source_type;
  std::optional<std::string> other_param;
  std::string event_detail_str;
  std::string module_type = "OSTREL";

  static TrackingPayload from_event(const TelemetryEvent& event);
  infra::OrderedJson to_json() const;  // declared key order; other_param only when set
};

struct HttpSink {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds total_timeout;

  // Sends one event to the current region's tracking address; the error is
  // the client's error text or "HTTP <status>".
  std::expected<void, std::string> send_one(const TelemetryEvent& event) const;
};

struct AnalyticsSink {
  std::optional<HttpSink> http_sink;  // none: events are taken from the queue and dropped

  // A sink with a new HTTP client (10 s to connect, 30 s per request); fails
  // when the current region has no product service address configured.
  static std::expected<AnalyticsSink, std::string> http();
  static AnalyticsSink none() { return {}; }
};

}  // namespace ostrel::telemetry
