#include <optional>
#include <string>

#include "chat/chat_manager.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "mcp/mcp_servers/mcp_server_name_fetch.hpp"
#include "mcp/mcp_servers/mcp_server_rows.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::main {

void register_mcp_commands(CommandTable& table) {
  // Waits on a remote server: runs on a task of its own.
  table.add("sidebar_fetch_mcp_server_name", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(url, args.required<std::string>("url"));
    OSTREL_TRY(bearer_token, args.optional<std::string>("bearerToken"));
    auto name = mcp::fetch_mcp_server_name(url, bearer_token, args.stop_token());
    if (!name) return std::unexpected(std::move(name.error()));
    return *name ? IpcJson(**name) : IpcJson(nullptr);
  });
  // Enabling probes the server (a stdio child or an HTTP session): a task of its own.
  table.add("sidebar_set_mcp_server_enabled", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    OSTREL_TRY(enabled, args.required<bool>("enabled"));
    auto item = mcp::sidebar_set_mcp_server_enabled_impl(name, enabled, mcp::application_call_environment(),
                                                         args.stop_token());
    if (!item) return std::unexpected(std::move(item.error()));
    const auto server = item->value("name", std::string());
    runtime::invalidate_mcp_runtime_caches(*manager->sessions, std::string_view(server));
    return IpcJson(*item);
  });
}

}  // namespace ostrel::main
