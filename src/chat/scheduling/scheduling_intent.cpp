#include "chat/scheduling/scheduling_intent.hpp"

namespace ostrel::chat {

std::expected<std::optional<std::string>, std::string> maybe_create_scheduler_task_from_intent_router(
    const SchedulingIntentInput&) {
  return std::nullopt;
}

}  // namespace ostrel::chat
