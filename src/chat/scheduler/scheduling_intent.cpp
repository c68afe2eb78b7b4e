#include "chat/scheduler/scheduling_intent.hpp"

#include <chrono>

#include "chat/preflight/user_messages.hpp"
#include "chat/requests/execution_context.hpp"
#include "chat/scheduler/schedule_directive_gate.hpp"
#include "chat/scheduler/scheduler_router_action.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "chat/scheduler/scheduler_tasks.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/memory_calls.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::size_t router_user_turns = 6;
constexpr std::size_t logged_error_chars = 120;

// The trimmed, non-empty user messages, the last six, oldest first.
std::vector<std::string> recent_user_turns(const std::vector<app::ChatMessageInput>& messages) {
  std::vector<std::string> turns;
  for (const auto& message : messages) {
    const auto text = infra::trim_whitespace(message.content);
    if (message.role == "user" && !text.empty()) turns.emplace_back(text);
  }
  if (turns.size() > router_user_turns) turns.erase(turns.begin(), turns.end() - router_user_turns);
  return turns;
}

std::string error_code(std::string_view error) { return std::string(infra::utf8_prefix(error, logged_error_chars)); }

void log_router_event(std::string_view level, Json fields) {
  infra::log_event(level, "scheduler.intent_router", std::move(fields));
}

}  // namespace

std::expected<std::optional<std::string>, std::string> maybe_create_scheduler_task_from_intent_router(
    const SchedulingIntentInput& input) {
  // Scheduled runs never schedule again from their own prompt.
  if (input.session_id.starts_with("scheduled::")) return std::nullopt;
  auto context = verified_execution_context_for_request(input.app, input.manager, input.request_id, input.request);
  if (!context) return std::unexpected(context.error());
  if (context->is_verified_scheduled_run() || input.messages.empty()) return std::nullopt;
  const app::ChatMessageInput* latest = latest_user_message(input.messages);
  if (!latest || infra::is_all_whitespace(latest->content) || !latest->attachments.empty()) return std::nullopt;

  if (!latest_turn_has_explicit_schedule_directive(latest->content)) {
    infra::log_args("INFO", "[scheduler-router] request={} skipped local scheduler intent gate", input.request_id);
    return std::nullopt;
  }

  const auto now = std::chrono::floor<std::chrono::seconds>(infra::now());
  const std::string local_time = format_local_time(now, "%Y-%m-%d %H:%M");
  const llm::SchedulerIntentPromptInput prompt{.fallback_ui_language = input.preference_language,
                                               .local_datetime = local_time,
                                               .time_zone = local_zone_text(now),
                                               .user_turns = recent_user_turns(input.messages)};
  auto decision = llm::classify_scheduler_intent(input.service, input.session_id, prompt, input.token);
  // A stop ends the router's exchange; whatever it left behind is the stop.
  if (input.token.stop_requested()) decision = std::unexpected(std::string("E_REQUEST_CANCELLED"));
  if (!decision) {
    infra::log_args("INFO", "[scheduler-router] request={} intent router skipped after classifier error: {}",
                    input.request_id, decision.error());
    log_router_event("WARN", Json{{"request_id", std::string(input.request_id)},
                                  {"status", "classifier_failed"},
                                  {"error_code", error_code(decision.error())}});
    return std::nullopt;
  }

  const std::string ui_language = chat_language_to_ui_language(input.reply_language, input.preference_language);
  const SchedulerRouterAction action = scheduler_router_action_from_decision(*decision, ui_language, latest->content);
  using Kind = SchedulerRouterAction::Kind;
  switch (action.kind) {
    case Kind::None:
      infra::log_args("INFO", "[scheduler-router] request={} no preflight create (kind={} confidence={:.2f} dual_intent={})",
                      input.request_id, decision->kind, decision->confidence, decision->run_immediately_also);
      return std::nullopt;
    case Kind::Invalid:
      log_router_event("WARN", Json{{"request_id", std::string(input.request_id)},
                                    {"status", "invalid_decision"},
                                    {"kind", decision->kind},
                                    {"confidence", decision->confidence},
                                    {"error_code", error_code(action.error)}});
      return std::nullopt;
    case Kind::Confirm:
    case Kind::AutoCreate:
      break;
  }

  SchedulerCreateTaskRequest request = *action.request;
  std::string display_local = display_local_for_create_request(request, local_time);
  if (action.kind == Kind::Confirm) {
    auto create = confirm_scheduler_router_candidate(input.app, input.manager, input.request_id, ui_language,
                                                     display_local, request, input.ask_user);
    if (!create) return std::unexpected(create.error());
    if (!*create) {
      log_router_event("INFO", Json{{"request_id", std::string(input.request_id)},
                                    {"status", "confirmation_declined"},
                                    {"confidence", decision->confidence}});
      return scheduler_copy_text(ui_language, "schedule_not_created");
    }
    // The answer can take minutes: a time "in N minutes" counts from the yes.
    const SchedulerRouterAction answered = scheduler_router_action_from_decision(*decision, ui_language, latest->content);
    if (answered.request) {
      request = *answered.request;
      display_local = display_local_for_create_request(
          request, format_local_time(std::chrono::floor<std::chrono::seconds>(infra::now()), "%Y-%m-%d %H:%M"));
    }
  }
  auto task = scheduler_create_task_impl(input.app, request);
  if (!task) return std::unexpected(task.error());
  log_router_event("INFO", Json{{"request_id", std::string(input.request_id)},
                                {"status", "created"},
                                {"task_id", task->id},
                                {"confidence", decision->confidence}});
  return replace_placeholder(scheduler_copy_text(ui_language, "schedule_created"), "{display_local}", display_local);
}

}  // namespace ostrel::chat
