/*
 * Wraps a check of the latest user turn as a turn feature that runs before a tool's handler. The
 * hook passes the turn's images-only flag and the call's name to the guard, whose error text
 * carries both the reason and a suggested reply.
 */
#include "chat/images/image_intent_turn_feature.hpp"

#include <fmt/core.h>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {

std::expected<void, std::string> guard_image_tool_requires_explicit_intent(bool latest_user_turn_images_only,
                                                                           std::string_view name) {
  // The name is compared exactly, so "Images" passes, as does any other tool.
  if (name != "images" || !latest_user_turn_images_only) return {};
  return std::unexpected(llm::structured_runtime_error_with_extra(
      "IMAGE_INTENT_REQUIRED",
      fmt::format("The latest user turn only attached image files. Do not run {} until the user says what they want.",
                  name),
      "Reply by acknowledging the image and asking what the user wants to know or do with it."));
}

namespace {

// The feature template takes a state type; this check remembers nothing between calls, so the type
// is empty.
struct NoState {};

}  // namespace

TurnFeature image_intent_turn_feature() {
  return turn_feature<NoState>({.name = "image_intent", .before_handler = [](const ToolCallContext& context) {
                                  return guard_image_tool_requires_explicit_intent(
                                      context.turn.latest_user_turn_images_only, context.call.name);
                                }});
}

}  // namespace ostrel::chat
