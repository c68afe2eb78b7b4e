/*
 * Puts one question with two fixed options to the user through the supplied `ask` callable and
 * reduces the reply to an error, true or false. The caller decides what to do with a true; no task
 * is created here.
 */
#include "chat/scheduler/schedule_confirmation.hpp"

#include <variant>

namespace ostrel::chat {

std::string schedule_confirmation_call_id(std::string_view request_id) {
  // Nothing random goes in, so the same request gives the same id again.
  return "scheduler-router-confirm-" + std::string(request_id);
}

std::expected<bool, std::string> confirm_scheduler_router_candidate(ChatApp& app, ChatManager& manager,
                                                                    std::string_view request_id,
                                                                    std::string_view ui_language,
                                                                    std::string_view display_local,
                                                                    const SchedulerCreateTaskRequest& request,
                                                                    const AskUser& ask) {
  const std::string question = build_schedule_confirmation_question(ui_language, display_local, request.prompt);
  std::vector<app::AskOption> options{
      {.id = "create", .label = scheduler_copy_text(ui_language, "confirm_create_label")},
      {.id = "skip", .label = scheduler_copy_text(ui_language, "confirm_skip_label")},
  };
  auto answer = ask(app, manager, request_id, schedule_confirmation_call_id(request_id), question, std::move(options),
                    std::string(schedule_confirmation_kind));
  if (!answer) return std::unexpected(answer.error());
  // Cancelling becomes an error, so a caller can tell a stopped request from a user who declined.
  if (std::holds_alternative<app::AskCancelled>(answer->answer))
    return std::unexpected(std::string("E_REQUEST_CANCELLED"));
  const auto* selected = std::get_if<app::AskSelected>(&answer->answer);
  // The comparison uses the option id, not its translated label, so the interface language cannot
  // change the outcome.
  return selected && selected->value == "create";
}

}  // namespace ostrel::chat
