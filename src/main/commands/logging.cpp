#include <cstdint>
#include <optional>

#include "infra/log/log.hpp"
#include "main/commands/command_records.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

void register_logging_commands(CommandTable& table) {
  table.add("get_log_profile", CommandMode::synchronous,
            [](const CommandArgs&) -> CommandResult { return answer(infra::get_log_profile_impl()); });
  table.add("set_log_profile", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(profile, args.required<std::string>("profile"));
    OSTREL_TRY(ttl, args.optional<std::uint64_t>("ttlMinutes"));
    return answer(infra::set_log_profile_impl(profile, ttl));
  });
  table.add("log_client_warn_event", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(event_name, args.required<std::string>("eventName"));
    OSTREL_TRY(fields, args.required<JsonObjectArgument>("fields"));
    return answer(infra::log_client_warn_event_impl(event_name, from_ipc(fields.value)));
  });
}

}  // namespace ostrel::main
