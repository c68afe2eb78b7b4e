/*
 * Turns a telemetry event into one HTTP POST and reports the outcome as an error text or success.
 * HttpSink::send_one wraps the event in a TrackingPayload, adds the identity headers and sends the
 * body to the address of the region current at that moment. AnalyticsSink::http checks that an
 * address exists when the sink is made, but the sink keeps only the timeouts, so send_one has to
 * look the address up and check it again.
 */
#include "telemetry/sink.hpp"

#include <algorithm>
#include <strings.h>

#include <fmt/core.h>

#include "infra/net/http_client.hpp"
#include "infra/log/log.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::telemetry {

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare
// below 0x20 and be rejected. Carriage return and line feed count as forbidden, so a value cannot
// begin a new header line.
bool has_forbidden_control_byte(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

std::string not_configured_error(infra::AuthEnv env) {
  return fmt::format("no product service address is configured for region {}", infra::auth_env_name(env));
}

}  // namespace

// An unusable value returns before the erase, so a header already present under that name stays.
void insert_optional_header(HeaderMap& headers, std::string_view name, const std::optional<std::string>& value) {
  if (!value) return;
  auto trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty() || has_forbidden_control_byte(trimmed)) return;
  // Header names match without regard to case: adding "X-User-ID" first removes an "x-user-id".
  // The sizes are compared first because strncasecmp is given the length of `name` for both.
  std::erase_if(headers, [&](const auto& header) {
    return header.first.size() == name.size() &&
           strncasecmp(header.first.data(), name.data(), name.size()) == 0;
  });
  headers.emplace_back(std::string(name), std::string(trimmed));
}

HeaderMap tracking_headers(const TelemetryEvent& event) {
  HeaderMap headers;
  insert_optional_header(headers, "X-User-ID", event.user_id);
  insert_optional_header(headers, "X-Tenant-ID", event.company_id);
  insert_optional_header(headers, "X-Client-ID", event.device_id);
  return headers;
}

TrackingPayload TrackingPayload::from_event(const TelemetryEvent& event) {
  TrackingPayload payload;
  payload.source_type = event.event_name;
  // The detail is dumped to text here and becomes a string value inside the outer JSON, so the
  // receiver has to parse it a second time.
  payload.event_detail_str = infra::json_dump(to_detail_map(event));
  return payload;
}

infra::OrderedJson TrackingPayload::to_json() const {
  infra::OrderedJson out = infra::OrderedJson::object();
  out["event_type"] = event_type;
  out["source_type"] = source_type;
  // from_event leaves other_param unset, so bodies made through it have no such key.
  if (other_param) out["other_param"] = *other_param;
  out["event_detail_str"] = event_detail_str;
  out["module_type"] = module_type;
  return out;
}

std::expected<void, std::string> HttpSink::send_one(const TelemetryEvent& event) const {
  auto payload = TrackingPayload::from_event(event);
  // Read on every send, so a region switch takes effect with the next event without making a new
  // sink.
  auto env = infra::get_current_env();
  std::string base = infra::env_config(env).ostrel_service_domain;
  if (base.empty()) {
    // The region was switched to one this deployment has no address for.
    std::string error = not_configured_error(env);
    infra::log_args("INFO", "[telemetry] send error event={} err={}", event.event_name, error);
    return std::unexpected(error);
  }
  infra::HttpRequest request;
  request.method = "POST";
  request.url = base + std::string(kTrackingPath);
  request.headers = tracking_headers(event);
  request.headers.emplace_back("X-API-Version", "1.0");
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = infra::json_dump(payload.to_json());
  request.connect_timeout = connect_timeout;
  request.total_timeout = total_timeout;

  auto response = infra::http_send(request);
  if (!response) {
    infra::log_args("INFO", "[telemetry] send error event={} err={}", event.event_name, response.error().message);
    return std::unexpected(response.error().message);
  }
  // Only 2xx counts as sent: 204 succeeds, while 302 gives the error "HTTP 302".
  if (response->status < 200 || response->status > 299) {
    infra::log_args("INFO", "[telemetry] send failed event={} http={}", event.event_name, response->status);
    return std::unexpected(fmt::format("HTTP {}", response->status));
  }
  infra::log_args("INFO", "[telemetry] sent event={} detail={}", event.event_name, payload.event_detail_str);
  return {};
}

std::expected<AnalyticsSink, std::string> AnalyticsSink::http() {
  auto env = infra::get_current_env();
  if (infra::env_config(env).ostrel_service_domain.empty()) {
    return std::unexpected(fmt::format("Failed to build HTTP client: {}", not_configured_error(env)));
  }
  using namespace std::chrono_literals;
  return AnalyticsSink{HttpSink{infra::slow_constant(10s), infra::slow_constant(30s)}};
}

}  // namespace ostrel::telemetry
