/*
 * Lets the chat model create a one-time task through a tool call. The arguments are checked and
 * the trigger time resolved first, then the user is asked if the permission mode requires it, and
 * only then is the task stored, logged and reported to telemetry. Failures come back as error
 * strings, while a refusal by the user is an ordinary JSON result. The registered handler only
 * maps the call's context onto `tool_scheduler_with_language`.
 */
#include "chat/scheduler/scheduler_tool.hpp"

#include <fmt/core.h>

#include "chat/approvals/approval_gate.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_task_commands.hpp"
#include "chat/scheduler/scheduler_tasks.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/user_preferences.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;
using namespace std::chrono;

constexpr std::string_view scheduler_tool_name = "scheduler";
// Shortens the prompt in the question only; the proposal sent with it carries the full text.
constexpr std::size_t approval_prompt_chars = 200;

// An absent or unrecognized preference becomes "en", so the message builders below always get a
// language to choose by.
std::string tool_language(const std::optional<std::string>& ui_language) {
  return runtime::normalize_ui_language_pref(ui_language ? std::optional<std::string_view>(*ui_language) : std::nullopt)
      .value_or("en");
}

std::string created_message(std::string_view language, std::string_view display) {
  if (language == "zh") return fmt::format("已创建定时任务，将于 {} 执行。", display);
  if (language == "ja") return fmt::format("定時タスクを作成しました。{} に実行します。", display);
  return fmt::format("Scheduled task created. It will run at {}.", display);
}

// For a time that could not be resolved: the advice is to check the time. The
// SCHEDULER_CREATE_FAILED prefix is the same in each language, and `error` is inserted
// untranslated.
std::string time_failure_message(std::string_view language, std::string_view error) {
  if (language == "zh") return fmt::format("SCHEDULER_CREATE_FAILED: {}. 请确认时间后重试。", error);
  if (language == "ja") return fmt::format("SCHEDULER_CREATE_FAILED: {}. 時刻を確認してから再試行してください。", error);
  return fmt::format("SCHEDULER_CREATE_FAILED: {}. Please verify the time and retry.", error);
}

// For a failed create, where the advice is to retry later rather than to change the time.
std::string storage_failure_message(std::string_view language, std::string_view error) {
  if (language == "zh") return fmt::format("SCHEDULER_CREATE_FAILED: {}. 请稍后重试。", error);
  if (language == "ja") return fmt::format("SCHEDULER_CREATE_FAILED: {}. 後でもう一度お試しください。", error);
  return fmt::format("SCHEDULER_CREATE_FAILED: {}. Please try again later.", error);
}

// Used for time and create failures; bad arguments and a refusal by the user return without this
// event.
void log_failed(std::string_view trigger_mode, std::string_view error) {
  infra::log_event("WARN", "scheduler.tool.create",
                   Json{{"status", "failed"},
                        {"trigger_mode", trigger_mode},
                        {"error_code", infra::truncate_value(error, 120)}});
}

// Blank counts as absent, so the caller leaves the telemetry property out instead of sending an
// empty one.
std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& text) {
  if (!text || infra::is_all_whitespace(*text)) return std::nullopt;
  return std::string(infra::trim_whitespace(*text));
}

}  // namespace

std::expected<Json, std::string> tool_scheduler_with_language(const SchedulerToolCall& call, const Json& arguments) {
  auto args = infra::read_json<SchedulerToolArgs>(infra::OrderedJson(arguments));
  if (!args) return std::unexpected(std::move(args.error()));
  // Trimmed but compared with case, unlike the trigger mode: "Create_One_Time" is refused.
  if (infra::trim_whitespace(args->action) != "create_one_time")
    return std::unexpected(std::string("Unsupported scheduler action. Use action=create_one_time"));
  const std::string prompt(infra::trim_whitespace(args->prompt));
  if (prompt.empty()) return std::unexpected(std::string("prompt is required"));
  const std::string language = tool_language(call.ui_language);
  // For the log, telemetry and nothing else: the resolver gets the raw text and normalizes it in
  // the same way.
  const std::string mode = infra::ascii_lowercase(infra::trim_whitespace(args->trigger_mode));

  // Resolved before the approval step, so an unusable time fails without asking the user, and the
  // question can name the actual minute after rounding.
  auto trigger = resolve_one_time_trigger_at_utc(args->trigger_mode, args->after_minutes, args->local_datetime);
  if (!trigger) {
    log_failed(mode, trigger.error());
    return std::unexpected(time_failure_message(language, trigger.error()));
  }
  const std::string trigger_at = format_rfc3339_utc(*trigger);
  // Built once and used for both the proposal and the create call, so the name and prompt the user
  // approves are the ones submitted.
  const SchedulerCreateTaskRequest request =
      build_one_time_chat_task_request(prompt, args->name, *trigger, language, "chat_tool");
  // Local time for the question and the reply; `trigger_at` is the same instant in UTC for the
  // proposal, the log and the JSON result.
  const std::string display = format_local_time(*trigger, "%Y-%m-%d %H:%M");

  // The prompt will run unattended later: under "Ask each time" the user
  // sees it before anything is stored. The question is English in every
  // interface language, as the other approval questions are.
  if (permission_mode_for_request(call.manager, call.request_id) == app::ChatPermissionMode::default_permissions) {
    const Json proposal{{"action", "create_one_time"},
                        {"name", request.name},
                        {"prompt", request.prompt},
                        {"trigger_at", trigger_at}};
    auto approved = request_tool_mutation_manual_approval_with_remember_option(
        call.app, call.manager, call.request_id, std::string(call.tool_call_id), scheduler_tool_name,
        fmt::format("Allow Ostrel to schedule a task that runs unattended at {}: {}?", display,
                    infra::truncate_chars(prompt, approval_prompt_chars)),
        proposal, std::nullopt);
    // Two different outcomes: an error means no decision was obtained and fails the call, while
    // false is the user's refusal and is returned as a normal payload. Neither stores anything.
    if (!approved) return std::unexpected(approved.error());
    if (!*approved) return approval_rejected_payload("create_one_time", proposal);
  }

  // The instant was fixed before the question was shown. If the answer comes after it has passed,
  // the create command's own future check refuses the task, and the user gets the storage failure
  // message.
  auto created = scheduler_create_task_impl(call.app, request);
  if (!created) {
    log_failed(mode, created.error());
    return std::unexpected(storage_failure_message(language, created.error()));
  }
  infra::log_event("INFO", "scheduler.tool.create",
                   Json{{"status", "created"}, {"task_id", created->id}, {"trigger_mode", mode}, {"trigger_at", trigger_at}});
  // Reached only once the task is stored. The prompt and name are left out of both the log event
  // and these properties.
  Json properties{{"trigger_mode", mode}};
  if (auto model = non_blank_trimmed(call.model_id)) properties["model_id"] = *model;
  if (auto requested = non_blank_trimmed(call.requested_model_id)) properties["requested_model_id"] = *requested;
  telemetry::track_event_inner("scheduler.triggered", std::string(call.session_id), std::move(properties));
  return Json{{"status", "created"},
              {"task", Json(infra::write_json(*created))},
              {"trigger_at", trigger_at},
              {"assistant_message", created_message(language, display)}};
}

void register_scheduler_tool(ToolHandlers& handlers) {
  // Captures nothing, so the handler holds no state between calls; request, session, language and
  // models are taken from the context each time.
  auto run = [](const ToolCallContext& context) {
    return tool_scheduler_with_language(
        SchedulerToolCall{.app = context.app,
                          .manager = context.manager,
                          .request_id = context.request_id,
                          .tool_call_id = context.call.id,
                          .session_id = context.session_id,
                          .ui_language = context.turn.preferred_ui_language,
                          .model_id = context.turn.chat_model,
                          .requested_model_id = context.turn.requested_model},
        context.call.input);
  };
  handlers.add(builtin_tool_definition({.file = "scheduler.json"}), run, {.capability_label = "scheduler"});
}

}  // namespace ostrel::chat
