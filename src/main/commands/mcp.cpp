#include <optional>
#include <string>

#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "mcp/mcp_servers/mcp_server_name_fetch.hpp"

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
}

}  // namespace ostrel::main
