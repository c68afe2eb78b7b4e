#include <optional>
#include <string>

#include "app/ok_answer.hpp"
#include "chat/chat_manager.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "mcp/mcp_servers/mcp_credential_sync.hpp"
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
    runtime::invalidate_mcp_runtime_caches(*manager->sessions, std::string_view(item->name));
    return IpcJson(infra::write_json(*item));
  });
  // The lists read only the file; a damaged one shows as empty.
  table.add("sidebar_list_mcp_servers", CommandMode::synchronous, [](const CommandArgs&) -> CommandResult {
    auto rows = mcp::sidebar_list_mcp_servers_impl();
    if (!rows) return std::unexpected(std::move(rows.error()));
    return IpcJson(infra::write_json(mcp::SidebarMcpServersResponse{.servers = std::move(*rows)}));
  });
  table.add("sidebar_list_mcp_tools", CommandMode::synchronous, [](const CommandArgs&) -> CommandResult {
    auto rows = mcp::sidebar_list_mcp_tools_impl();
    if (!rows) return std::unexpected(std::move(rows.error()));
    return IpcJson(infra::write_json(mcp::SidebarMcpToolsResponse{.tools = std::move(*rows)}));
  });
  table.add("sidebar_delete_mcp_server", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    if (auto deleted = mcp::sidebar_delete_mcp_server_impl(name); !deleted) return std::unexpected(deleted.error());
    // The name as received: the invalidation normalises it as the delete did.
    runtime::invalidate_mcp_runtime_caches(*manager->sessions, std::string_view(name));
    return IpcJson(infra::write_json(app::OkAnswer{.ok = true}));
  });
  // Probes every enabled server one after the other: a task of its own.
  table.add("sidebar_refresh_mcp_servers", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    auto rows = mcp::sidebar_refresh_mcp_servers_impl(mcp::application_call_environment(), args.stop_token());
    if (!rows) return std::unexpected(std::move(rows.error()));
    runtime::invalidate_mcp_runtime_caches(*manager->sessions, std::nullopt);
    return IpcJson(infra::write_json(mcp::SidebarMcpServersResponse{.servers = std::move(*rows)}));
  });
  // Installing probes the new server: a task of its own.
  table.add("sidebar_install_mcp_server", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request, args.required<mcp::McpInstallRequest>("request"));
    auto item = mcp::sidebar_install_mcp_server_impl(request, mcp::application_call_environment(), args.stop_token());
    if (!item) return std::unexpected(std::move(item.error()));
    runtime::invalidate_mcp_runtime_caches(*manager->sessions, std::string_view(item->name));
    return IpcJson(infra::write_json(*item));
  });
  // The keys stay in memory; a change re-probes the servers signed in with
  // them in the background, so both answer at once.
  table.add("sync_quillop_api_key", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(key, args.optional<std::string>("quillopApiKey"));
    if (auto synced = mcp::sync_quillop_api_key_impl(std::move(key)); !synced) return std::unexpected(synced.error());
    manager->clear_session_title_llm_service();
    return IpcJson(nullptr);
  });
  table.add("sync_quillop_access_key", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(key, args.optional<std::string>("quillopAccessKey"));
    if (auto synced = mcp::sync_quillop_access_key_impl(std::move(key)); !synced)
      return std::unexpected(synced.error());
    manager->clear_session_title_llm_service();
    return IpcJson(nullptr);
  });
  // Waits for the probes of every credential-provider server.
  table.add("sidebar_refresh_credential_provider_mcp_servers", CommandMode::asynchronous,
            [](const CommandArgs& args) -> CommandResult {
              OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
              auto rows = mcp::sidebar_refresh_credential_provider_mcp_servers_impl(
                  mcp::application_call_environment(), args.stop_token());
              if (!rows) return std::unexpected(std::move(rows.error()));
              runtime::invalidate_mcp_runtime_caches(*manager->sessions, std::nullopt);
              return IpcJson(infra::write_json(mcp::SidebarMcpServersResponse{.servers = std::move(*rows)}));
            });
}

}  // namespace ostrel::main
