/*
 * Registers the update commands, which run synchronously on the application handle. Four of them
 * share one signature and answer the update state's view; applying a ready update answers without
 * one.
 */
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "main/update/update_commands.hpp"

namespace ostrel::main {

void register_update_commands(CommandTable& table) {
  using ViewBody = std::expected<AppUpdateStateView, std::string> (*)(shell::AppHandle&);
  // The first entry spells out the pair type, from which the list's type is deduced. A further
  // command fits here only if its body has the `ViewBody` signature.
  for (auto [name, body] : {std::pair<const char*, ViewBody>{"start_update_check", start_update_check_impl},
                            {"get_update_state", get_update_state_impl},
                            {"retry_update_download", retry_update_download_impl},
                            {"cancel_failed_update", cancel_failed_update_impl}}) {
    table.add(name, CommandMode::synchronous,
              [body](const CommandArgs& args) { return answer(body(args.app()), update_view_json); });
  }
  table.add("apply_ready_update", CommandMode::synchronous,
            [](const CommandArgs& args) { return answer(apply_ready_update_impl(args.app())); });
}

}  // namespace ostrel::main
