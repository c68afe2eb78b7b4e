#pragma once
// The checks every tool call passes before it is dispatched.
#include <expected>
#include <set>
#include <string>
#include <string_view>

namespace ostrel::chat {

// "TOOL_DISABLED: '<name>'" unless the name is in the set exactly (same bytes,
// no trimming); an empty set refuses every name.
std::expected<void, std::string> ensure_tool_enabled_for_request(std::string_view name,
                                                                 const std::set<std::string>& enabled);

// "Tool '<name>' is disabled during unattended scheduled runs ..." for the
// scheduler in a verified scheduled run.
std::string scheduled_run_refusal(std::string_view name);

// The structured "IMAGE_INTENT_REQUIRED" error for `images` (exactly) while the
// latest user turn only attached images; passes otherwise.
std::expected<void, std::string> guard_image_tool_requires_explicit_intent(bool latest_user_turn_images_only,
                                                                           std::string_view name);

}  // namespace ostrel::chat
