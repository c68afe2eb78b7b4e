#include "chat/tool_calls/dispatch_checks.hpp"

#include <fmt/core.h>

#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {

std::expected<void, std::string> ensure_tool_enabled_for_request(std::string_view name,
                                                                 const std::set<std::string>& enabled) {
  if (enabled.contains(std::string(name))) return {};
  return std::unexpected(fmt::format("TOOL_DISABLED: '{}'", name));
}

std::string scheduled_run_refusal(std::string_view name) {
  return fmt::format("Tool '{}' is disabled during unattended scheduled runs to avoid recursive scheduled tasks.",
                     name);
}

std::expected<void, std::string> guard_image_tool_requires_explicit_intent(bool latest_user_turn_images_only,
                                                                           std::string_view name) {
  if (name != "images" || !latest_user_turn_images_only) return {};
  return std::unexpected(llm::structured_runtime_error_with_extra(
      "IMAGE_INTENT_REQUIRED",
      fmt::format("The latest user turn only attached image files. Do not run {} until the user says what they want.",
                  name),
      "Reply by acknowledging the image and asking what the user wants to know or do with it."));
}

}  // namespace ostrel::chat
