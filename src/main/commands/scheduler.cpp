#include <string>

#include "chat/scheduler/scheduler_chat_text.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"
#include "chat/scheduler/scheduler_records.hpp"
#include "chat/scheduler/scheduler_run_commands.hpp"
#include "chat/scheduler/scheduler_task_commands.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "main/control_plane_broadcast.hpp"

namespace ostrel::main {

namespace {

// The broadcast after a stored change is what the sidebar's counts follow.
chat::ChatApp scheduler_app(const CommandArgs& args) {
  return chat::ChatApp{args.app().events, nullptr, nullptr, nullptr, control_plane_broadcaster(args.app())};
}

infra::OrderedJson task_json(const chat::SchedulerTask& task) { return infra::write_json(task); }

}  // namespace

void register_scheduler_commands(CommandTable& table) {
  using chat::SchedulerRuntimeState;
  table.add("scheduler_create_task", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(request, args.required<chat::SchedulerCreateTaskRequest>("request"));
    auto app = scheduler_app(args);
    return answer(chat::scheduler_create_task_impl(app, request), task_json);
  });
  table.add("scheduler_update_task", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(request, args.required<chat::SchedulerUpdateTaskRequest>("request"));
    auto app = scheduler_app(args);
    return answer(chat::scheduler_update_task_impl(app, request), task_json);
  });
  table.add("scheduler_set_enabled", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(task_id, args.required<std::string>("taskId"));
    OSTREL_TRY(enabled, args.required<bool>("enabled"));
    auto app = scheduler_app(args);
    return answer(chat::scheduler_set_enabled_impl(app, task_id, enabled), task_json);
  });
  table.add("scheduler_delete_task", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(task_id, args.required<std::string>("taskId"));
    auto app = scheduler_app(args);
    return answer(chat::scheduler_delete_task_impl(app, task_id));
  });
  table.add("scheduler_list_tasks", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    auto app = scheduler_app(args);
    auto tasks = chat::scheduler_list_tasks_impl(app);
    if (!tasks) return std::unexpected(tasks.error());
    return json_array(*tasks, task_json);
  });
  table.add("scheduler_run_now", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(runtime, args.state<SchedulerRuntimeState>("runtime"));
    OSTREL_TRY(task_id, args.required<std::string>("taskId"));
    auto app = scheduler_app(args);
    auto fired = chat::scheduler_run_now_impl(app, *runtime, task_id);
    if (!fired) return std::unexpected(fired.error());
    if (!*fired) return IpcJson(nullptr);
    return IpcJson(infra::write_json(**fired));
  });
  table.add("scheduler_try_create_from_chat", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(request, args.required<chat::SchedulerTryCreateFromChatRequest>("request"));
    auto app = scheduler_app(args);
    auto result = chat::scheduler_try_create_from_chat_impl(app, request);
    if (!result) return std::unexpected(result.error());
    return IpcJson(infra::write_json(*result));
  });
  table.add("scheduler_list_pending_triggers", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(runtime, args.state<SchedulerRuntimeState>("runtime"));
    return json_array(chat::snapshot_pending_triggers(*runtime),
                      [](const chat::SchedulerTriggerPayload& payload) { return infra::write_json(payload); });
  });
  table.add("scheduler_ack_trigger", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(runtime, args.state<SchedulerRuntimeState>("runtime"));
    OSTREL_TRY(run_id, args.required<std::string>("runId"));
    return answer(chat::scheduler_ack_trigger_impl(*runtime, run_id));
  });
  table.add("scheduler_mark_run_started", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(request, args.required<chat::SchedulerMarkRunStartedRequest>("request"));
    return answer(chat::scheduler_mark_run_started_impl(request));
  });
  table.add("scheduler_finish_run", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(request, args.required<chat::SchedulerFinishRunRequest>("request"));
    return answer(chat::scheduler_finish_run_impl(request));
  });
}

}  // namespace ostrel::main
