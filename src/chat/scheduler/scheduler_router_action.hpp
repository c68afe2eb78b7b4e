#pragma once
// What the chat turn does with the scheduler router's decision: nothing, ask
// the user first, create the task at once, or nothing because the decided
// time cannot be resolved. Also the answer's interface language and the
// local display of a task's time. Pure apart from the clock and time zone.
#include <optional>
#include <string>
#include <string_view>

#include "chat/scheduler/scheduler_tasks.hpp"
#include "llm/oneshot/scheduler_intent.hpp"

namespace ostrel::chat {

// Lowest router confidence that leads to a task, and the lowest that creates
// it without asking.
inline constexpr double scheduler_router_min_confidence = 0.75;
inline constexpr double scheduler_router_auto_create_confidence = 0.9;
inline constexpr std::string_view scheduler_router_created_via = "chat_router";

struct SchedulerRouterAction {
  enum class Kind { None, Confirm, AutoCreate, Invalid };
  Kind kind = Kind::None;
  std::optional<SchedulerCreateTaskRequest> request;  // Confirm and AutoCreate
  std::string error;                                  // Invalid
};

// "zh" for the chat codes "cn" and "zh", "ja", "en"; for any other code the
// trimmed preferred language when given, else "en".
std::string chat_language_to_ui_language(std::string_view chat_language,
                                         const std::optional<std::string>& preferred_ui_language);

SchedulerRouterAction scheduler_router_action_from_decision(const llm::SchedulerIntentDecision& decision,
                                                            std::string_view ui_language,
                                                            std::string_view latest_user_text);

// The request's one-time instant in local "%Y-%m-%d %H:%M", else `fallback`.
std::string display_local_for_create_request(const SchedulerCreateTaskRequest& request, std::string_view fallback);

}  // namespace ostrel::chat
