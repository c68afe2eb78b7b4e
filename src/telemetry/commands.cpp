#include "telemetry/commands.hpp"

#include <algorithm>
#include <array>

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "telemetry/device_id.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::telemetry {

namespace {

constexpr std::array<std::string_view, 25> kKnownUiEvents = {
    "ui.settings_changed",     "ui.sidebar_opened",      "ui.sidebar_closed",
    "ui.button_click",         "ui.page_view",           "ui.mcp_browsed",
    "ui.skill_browsed",        "ui.memory_viewed",       "ui.composer_submitted",
    "ui.export_dialog_opened", "app.feedback",           "share.generated",
    "share.copied",            "share.qr_viewed",        "share.updated",
    "share.opened",            "share.canceled",         "share.deleted",
    "skill.import.started",    "skill.import.previewed", "skill.import.completed",
    "skill.import.failed",     "skill.export.completed", "skill.export.failed",
    "user.set_apikey",
};

}  // namespace

void set_telemetry_user_context_impl(const UserContextInput& input, std::optional<bool> emit_authenticated_event) {
  set_telemetry_user_context(input, emit_authenticated_event.value_or(true));
}

void clear_telemetry_user_context_impl() { clear_user_context(); }

std::expected<std::string, std::string> get_telemetry_device_id_impl() {
  auto device = get_or_create_device_id();
  if (!device) return std::unexpected(device.error());
  return device->id;
}

std::expected<void, std::string> track_ui_event_impl(std::string_view event_name, infra::Json properties) {
  if (!properties.is_object()) return std::unexpected(std::string("properties must be a JSON object"));
  std::optional<std::string> session_id;
  if (auto it = properties.find("session_id"); it != properties.end()) {
    if (it->is_string()) {
      auto trimmed = infra::trim_whitespace(it->get_ref<const std::string&>());
      if (!trimmed.empty()) session_id = std::string(trimmed);
    }
    properties.erase(it);
  }
  if (std::find(kKnownUiEvents.begin(), kKnownUiEvents.end(), event_name) == kKnownUiEvents.end()) {
    infra::log_args("INFO", "[telemetry] unknown UI event: {}", event_name);
  }
  track_event_inner(event_name, std::move(session_id), std::move(properties));
  return {};
}

}  // namespace ostrel::telemetry
