#pragma once
// One usage event: its record, its stored JSON text and the flat detail map in
// which it is sent.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::telemetry {

inline constexpr std::string_view kBuild = "release";

struct TelemetryEvent {
  std::string event_name;
  std::string timestamp;  // RFC 3339, UTC written "+00:00"
  std::string device_id;
  std::string app_session_id;
  std::optional<std::string> session_id;
  std::optional<std::string> user_id;
  std::optional<std::string> company_id;
  std::string app_version;
  std::string os;
  std::string arch;
  std::string build;
  std::string env;
  infra::Json properties = infra::Json::object();  // keys in ascending byte order

  // The stored form: the 13 keys in declared order, absent ids as null.
  static constexpr infra::RecordForm form{.name = "TelemetryEvent"};
  static void describe(auto& f, auto& r) {
    f.required("event_name", r.event_name);
    f.required("timestamp", r.timestamp);
    f.required("device_id", r.device_id);
    f.required("app_session_id", r.app_session_id);
    f.nullable("session_id", r.session_id);
    f.nullable("user_id", r.user_id);
    f.nullable("company_id", r.company_id);
    f.required("app_version", r.app_version);
    f.required("os", r.os);
    f.required("arch", r.arch);
    f.required("build", r.build);
    f.required("env", r.env);
    f.required("properties", r.properties, infra::json_object);
  }
};

// A new event stamped now, with the build constants and without user ids. The
// caller trims the session id beforehand. Properties that are not an object
// are replaced by an empty object.
TelemetryEvent new_telemetry_event(std::string event_name, std::string device_id,
                                   std::string app_session_id, std::optional<std::string> session_id,
                                   std::string env, infra::Json properties);

// The platform values reported with every event: "linux" and the machine's
// architecture as the kernel names it ("x86_64", "aarch64").
const std::string& platform_os();
const std::string& platform_arch();

// RFC 3339 with the fraction in 3, 6 or 9 digits (the fewest that hold it
// exactly; none when zero) and the offset "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

// The stored form (see TelemetryEvent::describe).
std::string stored_event_text(const TelemetryEvent& event);

// Reads a stored text back; nullopt when it is not an event.
std::optional<TelemetryEvent> parse_stored_event(std::string_view text);

// The event as one flat map (sorted keys): the properties, then the event's
// own fields replacing properties of the same name. `event_name` is not in it.
infra::Json to_detail_map(const TelemetryEvent& event);

}  // namespace ostrel::telemetry
