// The control-plane snapshot on request: the interface may name its current
// session and ask for a fresh hub catalogue; otherwise the cached one is used
// while it is fresh.
#include "chat/chat_manager.hpp"
#include "chat/control_plane/control_plane_builder.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "main/control_plane_broadcast.hpp"

namespace ostrel::main {

void register_control_plane_commands(CommandTable& table) {
  table.add("get_control_plane_snapshot", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.optional<std::string>("sessionId"));
    OSTREL_TRY(force_refresh, args.optional<bool>("forceRefreshHubSkills"));
    return answer(chat::control_plane::get_control_plane_snapshot_with_hub_policy(
                      control_plane_sources(args.app()), *manager, session_id, force_refresh.value_or(false), true),
                  [](const auto& snapshot) { return chat::control_plane::control_plane_snapshot_json(snapshot); });
  });
}

}  // namespace ostrel::main
