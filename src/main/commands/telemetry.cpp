/*
 * Lets the interface set and clear the user context of telemetry, report its own events and ask
 * for the device id. Each handler reads its arguments and calls one function of the telemetry
 * module, so no state is kept here. Setting and clearing answer null; the other two hand their
 * result to `answer`, which passes an error on.
 */
#include <optional>
#include <string>

#include "main/commands/command_records.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "telemetry/commands.hpp"

namespace ostrel::main {

using infra::IpcJson;

void register_telemetry_commands(CommandTable& table) {
  table.add("set_telemetry_user_context", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(account_id, args.optional<std::string>("accountId"));
    OSTREL_TRY(company_id, args.optional<std::string>("companyId"));
    OSTREL_TRY(user_name, args.optional<std::string>("userName"));
    OSTREL_TRY(email, args.optional<std::string>("email"));
    OSTREL_TRY(mobile_number, args.optional<std::string>("mobileNumber"));
    OSTREL_TRY(emit_authenticated_event, args.optional<bool>("emitAuthenticatedEvent"));
    // The fields are matched by position and share one type, so swapping two of them would still
    // compile and file, say, the email as the user name. Keep this order equal to the record's.
    telemetry::set_telemetry_user_context_impl(
        {std::move(account_id), std::move(company_id), std::move(user_name), std::move(email), std::move(mobile_number)},
        emit_authenticated_event);
    return IpcJson(nullptr);
  });
  table.add("track_ui_event", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(event_name, args.required<std::string>("eventName"));
    // The properties must be a JSON object; they are converted from the bridge's JSON type before
    // the telemetry call.
    OSTREL_TRY(properties, args.required<JsonObjectArgument>("properties"));
    return answer(telemetry::track_ui_event_impl(event_name, from_ipc(properties.value)));
  });
  table.add("clear_telemetry_user_context", CommandMode::synchronous, [](const CommandArgs&) -> CommandResult {
    telemetry::clear_telemetry_user_context_impl();
    return IpcJson(nullptr);
  });
  table.add("get_telemetry_device_id", CommandMode::synchronous,
            [](const CommandArgs&) { return answer(telemetry::get_telemetry_device_id_impl()); });
}

}  // namespace ostrel::main
