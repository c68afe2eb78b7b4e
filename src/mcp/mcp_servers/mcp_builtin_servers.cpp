/*
 * Keeps the stored server entries in step with the built-in list and with what probes of the
 * servers report. The methods that probe pick targets from the state store, probe them outside any
 * store change, then write the answers in a separate mutate_state_store pass. Since the store may
 * change in between, each answer is matched to its entry by name and transport before it is
 * written. Changes of credential also close the connections kept open. At start-up the built-in
 * servers are handled before the other enabled ones.
 */
#include "mcp/mcp_servers/mcp_builtin_servers.hpp"

#include <future>
#include <string>

#include "infra/config/service_regions.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/connections/mcp_session_connections.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"

namespace ostrel::mcp {
namespace {

// Stored in each built-in entry's transport, which is also what makes uses_credential_provider
// true for it.
constexpr std::string_view credential_provider_name = "quillop_access_key";

// The base without trailing "/" and the path without "/" at either end, joined by one "/".
std::string join_connect_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // The slash is added even when the path is empty. "host//" and "/a/mcp/" give "host/a/mcp".
  return std::string(base) + "/" + std::string(path);
}

// The new entry has no last_checked_at, and that absence is what makes bootstrap_builtin_servers
// probe it.
McpServerEntry builtin_entry(std::string name, std::string url, const std::string& now) {
  return McpServerEntry{
      .name = std::move(name),
      .source = "builtin",
      .enabled = true,
      .transport = {.config = runtime::McpStreamableHttpTransport{.url = std::move(url),
                                                                  .credential_provider =
                                                                      std::string(credential_provider_name)}},
      .installed_at = now,
      .updated_at = now,
  };
}

// The transport replaced and everything learnt over the old one forgotten.
void reset_to_transport(McpServerEntry& entry, const McpServerTransport& transport) {
  // Name, source, enabled flag and installation time stay. Dropping last_checked_at below makes a
  // built-in entry a probe target again at the next bootstrap.
  entry.transport = transport;
  entry.updated_at = mcp_state_now();
  entry.tool_snapshots.clear();
  entry.last_checked_at.reset();
  entry.last_error.reset();
}

// The entry an item was probed for, when it still has the probed transport
// and the probe came to an end. A probe the program stopped (at exit, say)
// says nothing of the server: its entry keeps what it had, so the next start
// does not show "E_REQUEST_CANCELLED" as the server's error.
McpServerEntry* still_probed(McpServersStateStore& store, const McpRefreshItem& item) {
  if (!item.result && item.result.error() == "E_REQUEST_CANCELLED") return nullptr;
  auto found = store.servers.find(item.server_name);
  // The transport may have been edited while the probe ran; without this comparison the old
  // server's tools or error would be stored under the new one. The returned pointer leads into
  // `store` and holds only while the entry stays there.
  if (found == store.servers.end() || !(found->second.transport == item.transport)) return nullptr;
  return &found->second;
}

// Probes every target at once and waits for all of them.
std::vector<McpRefreshItem> probe_all_at_once(const McpServerManager& manager,
                                              const std::vector<McpStartupProbeTarget>& targets,
                                              const McpCallEnvironment& environment, const std::stop_token& stop) {
  std::vector<std::future<McpRefreshItem>> running;
  running.reserve(targets.size());
  for (const auto& target : targets) {
    // The async policy is named because the default one may defer a probe until get(), which would
    // run them one after another. The captured references stay valid since these futures wait for
    // their task when destroyed, even if an earlier get() throws.
    running.push_back(std::async(std::launch::async, [&manager, &target, &environment, &stop] {
      return McpRefreshItem{.server_name = target.server_name,
                            .transport = target.transport,
                            .result = manager.probe_transport(target.server_name, target.transport, environment, stop)};
    }));
  }
  std::vector<McpRefreshItem> items;
  items.reserve(running.size());
  // Results are collected in target order, whichever probe ends first. Probes of 2, 5 and 1
  // seconds take about 5 seconds together, not 8.
  for (auto& probe : running) items.push_back(probe.get());
  return items;
}

}  // namespace

// The base comes from the current environment, so the same names can carry another URL after the
// environment changes. Seeding and update_builtin_server_urls detect this by comparing transports.
std::vector<McpServerEntry> builtin_mcp_server_entries() {
  const std::string base = infra::env_config(infra::get_current_env()).connect_domain;
  const std::string now = mcp_state_now();
  std::vector<McpServerEntry> entries;
  entries.push_back(builtin_entry("patent-search", join_connect_url(base, "2b0355/logic-mcp"), now));
  entries.push_back(builtin_entry("web-search", join_connect_url(base, "d87db7/mcp"), now));
  return entries;
}

bool counts_as_builtin(const McpServerEntry& entry) {
  const std::string source = normalize_mcp_server_source(entry.source);
  return source == "builtin" || source == "built_in";
}

// An entry with another kind of transport makes get_if return null and so never counts, whatever
// its source.
bool uses_credential_provider(const McpServerEntry& entry) {
  const auto* http = std::get_if<runtime::McpStreamableHttpTransport>(&entry.transport.config);
  return http != nullptr && http->credential_provider.has_value();
}

void apply_startup_results(McpServersStateStore& store, const std::vector<McpRefreshItem>& items) {
  for (const auto& item : items) {
    McpServerEntry* entry = still_probed(store, item);
    if (entry == nullptr) continue;
    const std::string now = mcp_state_now();
    entry->last_checked_at = now;
    entry->updated_at = now;
    if (item.result) {
      entry->tool_snapshots = *item.result;
      entry->last_error.reset();
    } else {
      // Tools learnt earlier are kept beside the error, so a server that is down at one start does
      // not lose its list.
      entry->last_error = item.result.error();
    }
  }
}

// A missing name is added, and a built-in entry whose transport differs is reset. An entry under
// the same name with another source, say a user's own "web-search", is left as it is.
void seed_builtin_entries(McpServersStateStore& store, const std::vector<McpServerEntry>& entries) {
  for (const auto& builtin : entries) {
    auto found = store.servers.find(builtin.name);
    if (found == store.servers.end()) {
      store.servers.emplace(builtin.name, builtin);
      continue;
    }
    if (counts_as_builtin(found->second) && !(found->second.transport == builtin.transport))
      reset_to_transport(found->second, builtin.transport);
  }
}

// Built-in answers go through apply_refresh_result, but only for entries that still_probed lets
// through.
void apply_builtin_results(McpServersStateStore& store, const std::vector<McpRefreshItem>& items) {
  for (const auto& item : items)
    if (McpServerEntry* entry = still_probed(store, item)) apply_refresh_result(*entry, item.result);
}

// Differs from apply_startup_results in one case: a failure for lack of authorisation also drops
// the tools.
void apply_credential_provider_results(McpServersStateStore& store, const std::vector<McpRefreshItem>& items) {
  for (const auto& item : items) {
    McpServerEntry* entry = still_probed(store, item);
    if (entry == nullptr) continue;
    const std::string now = mcp_state_now();
    entry->last_checked_at = now;
    entry->updated_at = now;
    if (item.result) {
      entry->tool_snapshots = *item.result;
      entry->last_error.reset();
      continue;
    }
    // The code is searched for inside the text because the error may say more around it.
    // "MCP_AUTH_REQUIRED: sign in" clears the tools, while "timeout" keeps them.
    if (infra::trim_whitespace(item.result.error()).find("MCP_AUTH_REQUIRED") != std::string_view::npos)
      entry->tool_snapshots.clear();
    entry->last_error = item.result.error();
  }
}

std::expected<void, std::string> McpServerManager::update_builtin_server_urls() const {
  const auto entries = builtin_mcp_server_entries();
  // The bool tells nothing about whether an entry changed; callers only look at whether the pass
  // failed.
  auto changed = mutate_state_store<bool>(state_path_, [&](McpServersStateStore& store) -> std::expected<bool, std::string> {
    for (const auto& builtin : entries) {
      auto found = store.servers.find(builtin.name);
      // Unlike seeding, this does not add a missing built-in server, and it leaves a user's entry
      // of the same name alone.
      if (found == store.servers.end() || !counts_as_builtin(found->second)) continue;
      if (!(found->second.transport == builtin.transport)) reset_to_transport(found->second, builtin.transport);
    }
    return true;
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

std::expected<void, std::string> McpServerManager::bootstrap_builtin_servers(const McpCallEnvironment& environment,
                                                                            const std::stop_token& stop) const {
  const auto entries = builtin_mcp_server_entries();
  // Seeding must come before the read below, so that entries just added or reset are among the
  // targets.
  auto seeded = mutate_state_store<bool>(state_path_, [&](McpServersStateStore& store) -> std::expected<bool, std::string> {
    seed_builtin_entries(store, entries);
    return true;
  });
  if (!seeded) return std::unexpected(std::move(seeded.error()));

  auto store = read_state_store_from_path(state_path_);
  if (!store) return std::unexpected(std::move(store.error()));
  std::vector<McpStartupProbeTarget> targets;
  for (const auto& [name, entry] : store->servers)
    if (entry.enabled && counts_as_builtin(entry) && !entry.last_checked_at) targets.push_back({name, entry.transport});
  if (targets.empty()) return {};

  const auto items = probe_all_at_once(*this, targets, environment, stop);
  auto stored = mutate_state_store<bool>(state_path_, [&](McpServersStateStore& current) -> std::expected<bool, std::string> {
    apply_builtin_results(current, items);
    return true;
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

std::expected<void, std::string> McpServerManager::refresh_credential_provider_servers_with_app(
    const McpCallEnvironment& environment, const std::stop_token& stop) const {
  auto store = read_state_store_from_path(state_path_);
  if (!store) return std::unexpected(std::move(store.error()));
  std::vector<McpStartupProbeTarget> targets;
  for (const auto& [name, entry] : store->servers)
    if (entry.enabled && uses_credential_provider(entry)) targets.push_back({name, entry.transport});
  if (targets.empty()) return {};

  const auto items = probe_all_at_once(*this, targets, environment, stop);
  auto stored = mutate_state_store<bool>(state_path_, [&](McpServersStateStore& current) -> std::expected<bool, std::string> {
    apply_credential_provider_results(current, items);
    return true;
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Kept sessions were opened with the credential of before.
  for (const auto& target : targets) close_mcp_server_connections(target.server_name);
  spawn_schema_index_refresh_after_state_change();
  return {};
}

std::expected<void, std::string> McpServerManager::mark_credential_provider_servers_auth_required() const {
  // Filled during the store pass and used after it, so connections are closed only once the marks
  // are stored.
  std::vector<std::string> marked_names;
  auto marked = mutate_state_store<bool>(state_path_, [&](McpServersStateStore& store) -> std::expected<bool, std::string> {
    const std::string now = mcp_state_now();
    for (auto& [name, entry] : store.servers) {
      // The enabled flag is not tested, so a disabled entry loses its tools too and shows none of
      // them if it is enabled later.
      if (!uses_credential_provider(entry)) continue;
      marked_names.push_back(name);
      entry.updated_at = now;
      // With this set, bootstrap_builtin_servers passes over a marked built-in server;
      // refresh_credential_provider_servers_with_app still probes it if it is enabled.
      entry.last_checked_at = now;
      entry.last_error = std::string(mcp_auth_required_error);
      entry.tool_snapshots.clear();
    }
    return true;
  });
  if (!marked) return std::unexpected(std::move(marked.error()));
  // A session kept open with the credential that is gone must not go on using it.
  for (const auto& name : marked_names) close_mcp_server_connections(name);
  spawn_schema_index_refresh_after_state_change();
  return {};
}

std::expected<void, std::string> McpServerManager::bootstrap_all_enabled_servers(const McpCallEnvironment& environment,
                                                                                const std::stop_token& stop) const {
  auto store = read_state_store_from_path(state_path_);
  if (!store) return std::unexpected(std::move(store.error()));
  std::vector<McpStartupProbeTarget> targets;
  for (const auto& [name, entry] : store->servers)
    if (entry.enabled && !counts_as_builtin(entry)) targets.push_back({name, entry.transport});
  if (targets.empty()) return {};
  const auto items = probe_enabled_servers(targets, environment, stop);
  auto stored = mutate_state_store<bool>(state_path_, [&](McpServersStateStore& current) -> std::expected<bool, std::string> {
    // Written to the store as it is now, not to the copy read above, so changes made during the
    // probes survive.
    apply_startup_results(current, items);
    return true;
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

}  // namespace ostrel::mcp

namespace ostrel::mcp {

std::expected<void, std::string> run_mcp_startup_bootstrap(const std::stop_token& stop) {
  auto manager = McpServerManager::create();
  if (!manager) return std::unexpected(std::move(manager.error()));
  const McpCallEnvironment environment = application_call_environment();
  // A failure here is only logged, so the user's servers still get their probes.
  if (auto builtin = manager->bootstrap_builtin_servers(environment, stop); !builtin)
    infra::log_args("INFO", "[mcp-bootstrap] builtin bootstrap failed, continuing with user servers: {}",
                    builtin.error());
  auto users = manager->bootstrap_all_enabled_servers(environment, stop);
  // This failure does reach the caller, and the schema index refresh below is then not started.
  if (!users) return users;
  infra::log_args("INFO", "[mcp-bootstrap] start-up probes stored");
  spawn_schema_index_refresh_after_state_change();
  return {};
}

}  // namespace ostrel::mcp
