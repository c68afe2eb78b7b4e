#include "chat/scheduler/scheduler_router_action.hpp"

#include "chat/scheduler/schedule_directive_gate.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

bool present(const std::optional<std::string>& text) { return text && !infra::is_all_whitespace(*text); }

}  // namespace

std::string chat_language_to_ui_language(std::string_view chat_language,
                                         const std::optional<std::string>& preferred_ui_language) {
  const std::string code = infra::ascii_lowercase(infra::trim_whitespace(chat_language));
  if (code == "cn" || code == "zh") return "zh";
  if (code == "ja" || code == "en") return code;
  if (present(preferred_ui_language)) return std::string(infra::trim_whitespace(*preferred_ui_language));
  return "en";
}

SchedulerRouterAction scheduler_router_action_from_decision(const llm::SchedulerIntentDecision& decision,
                                                            std::string_view ui_language,
                                                            std::string_view latest_user_text) {
  using Kind = SchedulerRouterAction::Kind;
  // Doing something now and also later is left to the agent, and so is every
  // request the router found unclear.
  if (decision.kind != "create_one_time" || decision.confidence < scheduler_router_min_confidence ||
      decision.run_immediately_also || !present(decision.prompt) || !present(decision.trigger_mode))
    return {};
  auto instant = resolve_one_time_trigger_at_utc(infra::trim_whitespace(*decision.trigger_mode),
                                                 decision.after_minutes, decision.local_datetime);
  if (!instant) return {.kind = Kind::Invalid, .request = std::nullopt, .error = instant.error()};
  auto request = build_one_time_chat_task_request(infra::trim_whitespace(*decision.prompt), decision.name, *instant,
                                                  ui_language, scheduler_router_created_via);
  const bool at_once = decision.confidence >= scheduler_router_auto_create_confidence &&
                       latest_turn_has_explicit_schedule_directive(latest_user_text);
  return {.kind = at_once ? Kind::AutoCreate : Kind::Confirm, .request = std::move(request), .error = {}};
}

std::string display_local_for_create_request(const SchedulerCreateTaskRequest& request, std::string_view fallback) {
  if (!request.one_time_at) return std::string(fallback);
  auto instant = parse_rfc3339_instant(*request.one_time_at);
  if (!instant) return std::string(fallback);
  return format_local_time(*instant, "%Y-%m-%d %H:%M");
}

}  // namespace ostrel::chat
