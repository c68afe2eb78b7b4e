#pragma once
// The images tool in the turn: while the latest user turn only attached
// images, `images` is refused until the user says what they want.
#include <expected>
#include <string>
#include <string_view>

#include "chat/turn/turn_feature.hpp"

namespace ostrel::chat {

// The structured "IMAGE_INTENT_REQUIRED" error for `images` (exactly) while the
// latest user turn only attached images; passes otherwise.
std::expected<void, std::string> guard_image_tool_requires_explicit_intent(bool latest_user_turn_images_only,
                                                                           std::string_view name);

TurnFeature image_intent_turn_feature();

}  // namespace ostrel::chat
