#include "mcp/mcp_visibility/mcp_schema_index_refresh.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/text/user_secrets.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/connections/mcp_session_connections.hpp"
#include "mcp/mcp_planning/mcp_planning_profile.hpp"
#include "mcp/mcp_servers/mcp_server_names.hpp"
#include "mcp/mcp_servers/mcp_tool_definitions.hpp"
#include "mcp/mcp_servers/mcp_tool_probes.hpp"
#include "mcp/transport/json_rpc.hpp"

namespace ostrel::mcp {
namespace {

constexpr std::string_view cancelled = "E_REQUEST_CANCELLED";

runtime::ResolvedMcpToolCall resolved_call(const McpServerInfo& server, const McpToolSnapshot& tool,
                                           runtime::McpServerPlanningProfile profile) {
  return {.server_name = server.name,
          .original_name = tool.name,
          .planning_profile = std::move(profile),
          .transport = server.transport,
          .input_schema = tool.input_schema,
          .role = tool.mcp_role};
}

McpProbeResult default_probe(std::string_view server_name, const McpServerTransport& transport,
                             const McpCallEnvironment& environment, const std::stop_token& stop) {
  auto listed = list_transport_tools(server_name, transport.config, environment, stop);
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (listed->empty())
    return std::unexpected(fmt::format("MCP_SERVER_HAS_NO_TOOLS: '{}' did not expose any tools", server_name));
  return convert_tool_definitions_to_snapshots(server_name, *listed);
}

struct ProbeSlot {
  std::mutex mutex;
  McpServerProbes probes;
};

ProbeSlot& probe_slot() {
  static ProbeSlot slot;
  return slot;
}

McpServerProbes current_probes() {
  auto& slot = probe_slot();
  std::lock_guard lock(slot.mutex);
  McpServerProbes probes = slot.probes;
  if (!probes.probe) probes.probe = default_probe;
  return probes;
}

std::string not_found(std::string_view name) { return fmt::format("MCP_SERVER_NOT_FOUND: '{}'", name); }

// Records a probe's outcome on the stored server (enabling it when asked),
// unless the server left the list or its transport changed while it was probed.
template <typename ProbeResult>
std::expected<McpServerInfo, std::string> store_probe_outcome(const std::optional<std::filesystem::path>& path,
                                                              const std::string& name,
                                                              const McpServerTransport& probed,
                                                              const ProbeResult& result,
                                                              std::string_view changed_code, bool enable) {
  return mutate_state_store<McpServerInfo>(
      path, [&](McpServersStateStore& current) -> std::expected<McpServerInfo, std::string> {
        auto entry = current.servers.find(name);
        if (entry == current.servers.end()) return std::unexpected(not_found(name));
        if (!(entry->second.transport == probed))
          return std::unexpected(fmt::format("{}: '{}'", changed_code, name));
        if (enable) entry->second.enabled = true;
        apply_refresh_result(entry->second, result);
        return entry_to_info(entry->second);
      });
}


std::vector<McpServerInfo> sorted_infos(const McpServersStateStore& store) {
  std::vector<McpServerInfo> infos;
  for (const auto& [name, entry] : store.servers) infos.push_back(entry_to_info(entry));
  std::ranges::sort(infos, {}, &McpServerInfo::name);
  return infos;
}

}  // namespace

McpRoleSummary summarize_mcp_roles(const std::vector<McpToolSnapshot>& tools) {
  McpRoleSummary summary;
  for (const auto& tool : tools) {
    if (tool.mcp_role == "discovery") ++summary.discovery;
    else if (tool.mcp_role == "inspect") ++summary.inspect;
    else if (tool.mcp_role == "execute") ++summary.execute;
    else ++summary.unknown;
  }
  summary.broker_like = summary.execute > 0 && (summary.discovery > 0 || summary.inspect > 0);
  const std::pair<const char*, std::size_t> counts[] = {
      {"discovery", summary.discovery}, {"inspect", summary.inspect}, {"execute", summary.execute}, {"unknown", summary.unknown}};
  for (const auto& [role, count] : counts) {
    if (count == 0) continue;
    if (!summary.summary.empty()) summary.summary += ", ";
    summary.summary += fmt::format("{}={}", role, count);
  }
  return summary;
}

void set_mcp_server_probes_for_tests(McpServerProbes probes) {
  auto& slot = probe_slot();
  std::lock_guard lock(slot.mutex);
  slot.probes = std::move(probes);
}

void spawn_schema_index_refresh_after_state_change() { spawn_refresh_current_mcp_schema_index(); }

std::expected<McpServerManager, std::string> McpServerManager::create() {
  auto mcp = infra::mcp_dir();
  if (!mcp) return std::unexpected(std::move(mcp.error()));
  const auto state_dir = *mcp / ".state";
  if (auto made = infra::ensure_dir(state_dir); !made) return std::unexpected(made.error());
  return at_path(state_dir / "servers.json");
}

McpServerManager McpServerManager::at_path(std::optional<std::filesystem::path> state_path) {
  McpServerManager manager;
  manager.state_path_ = std::move(state_path);
  return manager;
}

std::vector<McpServerInfo> McpServerManager::read_servers() const {
  if (fixed_servers_) return *fixed_servers_;
  return sorted_infos(load_state_store_or_default_from_path(state_path_));
}

std::expected<McpServersStateStore, std::string> McpServerManager::read_store() const {
  if (fixed_servers_) return std::unexpected(std::string("MCP_STATE_PATH_UNAVAILABLE"));
  return read_state_store_from_path(state_path_);
}

std::expected<std::vector<McpServerInfo>, std::string> McpServerManager::list_servers() const {
  auto servers = read_servers();
  std::ranges::sort(servers, {}, &McpServerInfo::name);
  return servers;
}

std::vector<McpToolCatalogItem> McpServerManager::list_tool_catalog_items() const {
  std::vector<McpToolCatalogItem> items;
  for (const auto& server : read_servers()) {
    for (const auto& tool : server.tools) {
      const auto role = classify_mcp_tool_role(tool.name, tool.description, tool.input_schema);
      items.push_back({.alias_name = tool.alias,
                       .original_name = tool.name,
                       .server_name = server.name,
                       .description = tool.description,
                       .server_enabled = server.enabled,
                       .role = std::string(mcp_tool_role_name(role))});
    }
  }
  std::ranges::stable_sort(items, {}, &McpToolCatalogItem::alias_name);
  return items;
}

std::vector<llm::ToolDefinition> McpServerManager::enabled_tool_definitions() const {
  return enabled_tool_definitions_of(read_servers());
}

std::vector<llm::ToolDefinition> McpServerManager::load_enabled_tool_definitions_from_state_path(
    const std::optional<std::filesystem::path>& state_path) {
  return mcp::load_enabled_tool_definitions_from_state_path(state_path);
}

std::optional<std::map<std::string, runtime::ResolvedMcpToolCall>>
McpServerManager::snapshot_enabled_resolved_tool_calls() const {
  std::map<std::string, runtime::ResolvedMcpToolCall> calls;
  for (const auto& server : read_servers()) {
    if (!server.enabled) continue;
    auto profile = planning_profile_from_alias_roles(server.tools);
    for (const auto& tool : server.tools) calls.insert_or_assign(tool.alias, resolved_call(server, tool, profile));
  }
  return calls;
}

std::optional<runtime::ResolvedMcpToolCall> McpServerManager::resolve_tool_alias(std::string_view alias) const {
  const auto wanted = infra::trim_whitespace(alias);
  if (wanted.empty()) return std::nullopt;
  for (const auto& server : read_servers()) {
    if (!server.enabled) continue;
    for (const auto& tool : server.tools)
      if (tool.alias == wanted) return resolved_call(server, tool, planning_profile_from_alias_roles(server.tools));
  }
  return std::nullopt;
}

std::expected<McpServerTransport, std::string> McpServerManager::normalize_install_transport(
    const McpInstallRequest& request) {
  return mcp::normalize_install_transport(request.transport);
}

McpProbeResult McpServerManager::probe_transport(std::string_view server_name, const McpServerTransport& transport,
                                                 const McpCallEnvironment& environment,
                                                 const std::stop_token& stop) const {
  auto tools = current_probes().probe(server_name, transport, environment, stop);
  if (tools && tools->empty())
    return std::unexpected(fmt::format("MCP_SERVER_HAS_NO_TOOLS: '{}' did not expose any tools", server_name));
  return tools;
}

std::expected<McpServerInfo, std::string> McpServerManager::install_server_with_app(
    const McpInstallRequest& request, const McpCallEnvironment& environment, const std::stop_token& stop) const {
  auto name = normalize_server_name(request.name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto transport = normalize_install_transport(request);
  if (!transport) return std::unexpected(std::move(transport.error()));
  // The server is stored under the name asked for: the user typed it (or
  // took the drawer's suggestion) and the approval card named it.

  auto store = read_store();
  if (!store) return std::unexpected(std::move(store.error()));
  const auto exists = [&] { return fmt::format("MCP_SERVER_ALREADY_EXISTS: '{}'", *name); };
  if (store->servers.contains(*name)) return std::unexpected(exists());

  auto tools = probe_transport(*name, *transport, environment, stop);
  if (!tools) return std::unexpected(std::move(tools.error()));
  if (stop.stop_requested()) return std::unexpected(std::string(cancelled));

  const std::string now = mcp_state_now();
  McpServerEntry entry{.name = *name,
                       .source = "user",
                       .enabled = true,
                       .transport = std::move(*transport),
                       .installed_at = now,
                       .updated_at = now,
                       .tool_snapshots = std::move(*tools),
                       .last_checked_at = now};
  McpServerInfo info = entry_to_info(entry);
  auto stored = mutate_state_store<McpServerInfo>(
      state_path_, [&](McpServersStateStore& current) -> std::expected<McpServerInfo, std::string> {
        if (current.servers.contains(entry.name)) return std::unexpected(exists());
        current.servers.emplace(entry.name, entry);
        return info;
      });
  if (!stored) return stored;
  spawn_schema_index_refresh_after_state_change();
  return stored;
}

std::expected<McpServerInfo, std::string> McpServerManager::refresh_server_with_app(
    std::string_view raw_name, const McpCallEnvironment& environment, const std::stop_token& stop) const {
  auto name = normalize_server_name(raw_name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto store = read_store();
  if (!store) return std::unexpected(std::move(store.error()));
  auto found = store->servers.find(*name);
  if (found == store->servers.end()) return std::unexpected(not_found(*name));
  const McpServerTransport probed = found->second.transport;
  const auto result = probe_transport(*name, probed, environment, stop);
  if (stop.stop_requested()) return std::unexpected(std::string(cancelled));

  auto stored = store_probe_outcome(state_path_, *name, probed, result, "MCP_SERVER_CHANGED_DURING_REFRESH", false);
  if (stored) {
    close_mcp_server_connections(*name);
    spawn_schema_index_refresh_after_state_change();
  }
  return stored;
}

std::expected<std::vector<McpServerInfo>, std::string> McpServerManager::refresh_servers_with_app(
    const McpCallEnvironment& environment, const std::stop_token& stop) const {
  auto store = read_store();
  if (!store) return std::unexpected(std::move(store.error()));
  struct RefreshItem {
    std::string name;
    McpServerTransport probed;
    McpProbeResult result;
  };
  std::vector<RefreshItem> items;
  for (const auto& [name, entry] : store->servers) {
    if (stop.stop_requested()) return std::unexpected(std::string(cancelled));
    // A server the user switched off is not started: its entry stays as it was.
    if (!entry.enabled) continue;
    items.push_back({name, entry.transport, probe_transport(name, entry.transport, environment, stop)});
  }
  if (stop.stop_requested()) return std::unexpected(std::string(cancelled));

  auto stored = mutate_state_store<std::vector<McpServerInfo>>(
      state_path_, [&](McpServersStateStore& current) -> std::expected<std::vector<McpServerInfo>, std::string> {
        for (const auto& item : items) {
          auto entry = current.servers.find(item.name);
          if (entry == current.servers.end()) continue;  // deleted meanwhile
          if (!(entry->second.transport == item.probed)) {
            infra::log_args("INFO", "[mcp-state] Skipping stale refresh result for '{}' because transport changed",
                            item.name);
            continue;
          }
          apply_refresh_result(entry->second, item.result);
        }
        return sorted_infos(current);
      });
  if (stored) {
    for (const auto& item : items) close_mcp_server_connections(item.name);
    spawn_schema_index_refresh_after_state_change();
  }
  return stored;
}

std::expected<McpServerInfo, std::string> McpServerManager::set_server_enabled_with_app(
    std::string_view raw_name, bool enabled, const McpCallEnvironment& environment,
    const std::stop_token& stop) const {
  auto name = normalize_server_name(raw_name);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!enabled) {
    auto stored = mutate_state_store<McpServerInfo>(
        state_path_, [&](McpServersStateStore& current) -> std::expected<McpServerInfo, std::string> {
          auto entry = current.servers.find(*name);
          if (entry == current.servers.end()) return std::unexpected(not_found(*name));
          entry->second.enabled = false;
          entry->second.updated_at = mcp_state_now();
          return entry_to_info(entry->second);
        });
    if (stored) {
      close_mcp_server_connections(*name);
      spawn_schema_index_refresh_after_state_change();
    }
    return stored;
  }

  auto store = read_store();
  if (!store) return std::unexpected(std::move(store.error()));
  auto found = store->servers.find(*name);
  if (found == store->servers.end()) return std::unexpected(not_found(*name));
  if (found->second.enabled) {
    auto again = read_store();
    if (!again) return std::unexpected(std::move(again.error()));
    auto current = again->servers.find(*name);
    if (current == again->servers.end()) return std::unexpected(not_found(*name));
    return entry_to_info(current->second);
  }
  const McpServerTransport probed = found->second.transport;
  const auto result = probe_transport(*name, probed, environment, stop);
  if (stop.stop_requested()) return std::unexpected(std::string(cancelled));
  auto stored = store_probe_outcome(state_path_, *name, probed, result, "MCP_SERVER_CHANGED_DURING_ENABLE", true);
  if (stored) {
    close_mcp_server_connections(*name);
    spawn_schema_index_refresh_after_state_change();
  }
  return stored;
}

std::expected<void, std::string> McpServerManager::delete_server(std::string_view raw_name) const {
  auto name = normalize_server_name(raw_name);
  if (!name) return std::unexpected(std::move(name.error()));
  if (fixed_servers_) return std::unexpected(std::string("MCP_STATE_PATH_UNAVAILABLE"));
  // True when the removed server was reached over HTTP (and may have a kept token).
  auto removed = mutate_state_store<bool>(
      state_path_, [&](McpServersStateStore& current) -> std::expected<bool, std::string> {
        auto entry = current.servers.find(*name);
        if (entry == current.servers.end()) return std::unexpected(not_found(*name));
        // Built-in and official servers are not the user's to delete, by hand or by the model.
        if (!entry_to_info(entry->second).can_delete)
          return std::unexpected(fmt::format(
              "MCP_SERVER_DELETE_FORBIDDEN: '{}' is a built-in or official server and cannot be deleted", *name));
        const bool http = std::holds_alternative<runtime::McpStreamableHttpTransport>(entry->second.transport.config);
        current.servers.erase(entry);
        return http;
      });
  if (!removed) return std::unexpected(std::move(removed.error()));
  if (*removed) {
    // Under the list's lock, so a token kept by an install of the same name
    // that landed since the removal is not dropped.
    auto guard = lock_mcp_state_file_io();
    auto current = read_state_store_from_path_unlocked(state_path_);
    if (!current || !current->servers.contains(*name)) forget_kept_server_secrets(*name);
  }
  close_mcp_server_connections(*name);
  spawn_schema_index_refresh_after_state_change();
  return {};
}

std::expected<infra::Json, std::string> McpServerManager::call_resolved_tool_with_app(
    const runtime::ResolvedMcpToolCall& call, const infra::Json& arguments, std::string_view request_id,
    const McpCallEnvironment& environment, const std::stop_token& stop) const {
  auto result = !environment.session_id.empty()
                    ? call_tool_on_session_connection(environment.session_id, call.server_name, call.transport,
                                                      call.original_name, arguments, request_id, environment, stop)
                    : perform_transport_tool_call(call.server_name, call.transport, call.original_name, arguments,
                                                  request_id, environment, stop);
  // The one way a server's result enters a turn: every copy made of it later
  // (the model's request, the progress, the stored result, the dumps) is clean.
  if (!result) return std::unexpected(infra::clean_outside_text(result.error()));
  return infra::redact_user_secrets_in_json(std::move(*result));
}

}  // namespace ostrel::mcp
