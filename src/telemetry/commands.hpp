#pragma once
// Bodies of the telemetry IPC commands.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::telemetry {

// Replaces the user context; records "user.authenticated" unless
// `emit_authenticated_event` is false (absent means true).
void set_telemetry_user_context_impl(const UserContextInput& input, std::optional<bool> emit_authenticated_event);

void clear_telemetry_user_context_impl();

// The device id, creating the file when it is missing.
std::expected<std::string, std::string> get_telemetry_device_id_impl();

// Records an event of the interface. A text "session_id" property (not blank)
// becomes the event's session id; the key is removed from the properties in
// any case. `properties` must be a JSON object.
std::expected<void, std::string> track_ui_event_impl(std::string_view event_name, infra::Json properties);

}  // namespace ostrel::telemetry
