/*
 * Registers the commands for the remote configuration, the usage quota and the sign-in
 * environment. The adapters hold no state and pass their arguments to the infra functions;
 * switching the environment is the exception, as it goes through the region switch and needs the
 * ChatManager.
 */
#include <string>

#include "chat/chat_manager.hpp"
#include "infra/config/rate_limit.hpp"
#include "infra/config/remote_config.hpp"
#include "infra/config/service_regions.hpp"
#include "main/commands/command_records.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "main/region_switch.hpp"

namespace ostrel::main {

using infra::IpcJson;

void register_config_commands(CommandTable& table) {
  table.add("sync_remote_config", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    // The argument type parses the whole document, so a malformed one fails here and the sync is
    // not started.
    OSTREL_TRY(config, args.required<RequestProfileArgument>("config"));
    return answer(infra::sync_remote_config_impl(config.profile));
  });
  table.add("get_remote_config_chat_models", CommandMode::synchronous,
            [](const CommandArgs&) -> CommandResult { return IpcJson(infra::get_remote_config_chat_models_impl()); });
  table.add("get_usage_quota", CommandMode::synchronous,
            [](const CommandArgs&) { return answer(infra::get_usage_quota_impl()); });
  table.add("get_current_auth_env", CommandMode::synchronous,
            [](const CommandArgs&) -> CommandResult { return IpcJson(infra::get_current_auth_env_impl()); });
  table.add("get_env_config", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(env, args.required<std::string>("env"));
    // The DTO is written by its own to_json; an error from the body skips the writer and keeps its
    // text.
    return answer(infra::get_env_config_impl(env), [](const infra::EnvConfigDto& dto) { return dto.to_json(); });
  });
  table.add("set_auth_env", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(env, args.required<std::string>("env"));
    // The manager is read before env, so when both are missing the error is about the manager.
    return answer(set_auth_env_impl(*manager, env));
  });
}

}  // namespace ostrel::main
