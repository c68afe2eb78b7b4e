#include <string>

#include "chat/scheduler/scheduler_dispatch.hpp"
#include "chat/scheduler/scheduler_records.hpp"
#include "chat/scheduler/scheduler_run_commands.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

void register_scheduler_commands(CommandTable& table) {
  using chat::SchedulerRuntimeState;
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
