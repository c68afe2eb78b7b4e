#include "telemetry/event.hpp"

#include <sys/utsname.h>

#include <chrono>
#include <ctime>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/product.hpp"

namespace ostrel::telemetry {

using infra::Json;

const std::string& platform_os() {
  static const std::string os = "linux";
  return os;
}

const std::string& platform_arch() {
  static const std::string arch = [] {
    utsname name{};
    if (uname(&name) == 0 && name.machine[0] != '\0') return std::string(name.machine);
    return std::string("unknown");
  }();
  return arch;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) { return infra::format_rfc3339(t); }

TelemetryEvent new_telemetry_event(std::string event_name, std::string device_id,
                                   std::string app_session_id, std::optional<std::string> session_id,
                                   std::string env, Json properties) {
  TelemetryEvent event;
  event.event_name = std::move(event_name);
  event.timestamp = rfc3339_utc(infra::now());
  event.device_id = std::move(device_id);
  event.app_session_id = std::move(app_session_id);
  event.session_id = std::move(session_id);
  event.app_version = std::string(infra::kProductVersion);
  event.os = platform_os();
  event.arch = platform_arch();
  event.build = std::string(kBuild);
  event.env = std::move(env);
  event.properties = properties.is_object() ? std::move(properties) : Json::object();
  return event;
}

std::string stored_event_text(const TelemetryEvent& event) { return infra::json_dump(infra::write_json(event)); }

std::optional<TelemetryEvent> parse_stored_event(std::string_view text) {
  auto event = infra::read_json_text<TelemetryEvent>(text);
  if (!event) return std::nullopt;
  return std::move(*event);
}

Json to_detail_map(const TelemetryEvent& event) {
  Json map = event.properties.is_object() ? event.properties : Json::object();
  map["device_id"] = event.device_id;
  map["app_session_id"] = event.app_session_id;
  if (event.session_id) map["session_id"] = *event.session_id;
  map["app_version"] = event.app_version;
  map["os"] = event.os;
  map["arch"] = event.arch;
  map["build"] = event.build;
  map["env"] = event.env;
  map["timestamp"] = event.timestamp;
  if (event.user_id) map["user_id"] = *event.user_id;
  if (event.company_id) map["company_id"] = *event.company_id;
  return map;
}

}  // namespace ostrel::telemetry
