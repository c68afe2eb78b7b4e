#include "mcp/mcp_servers/mcp_credential_sync.hpp"

#include <mutex>

#include "infra/concurrency/background_thread.hpp"
#include "infra/log/log.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "runtime/quillop_credentials.hpp"

namespace ostrel::mcp {
namespace {

void log_credential_warning(std::string_view status, const std::string& error) {
  infra::log_event("WARN", "auth.quillop_credential", infra::Json{{"status", status}, {"error_code", error}});
}

struct RefreshSlot {
  std::mutex mutex;
  std::function<void()> refresh;
};

RefreshSlot& refresh_slot() {
  static auto* slot = new RefreshSlot;  // never destroyed: a sync may run during shutdown
  return *slot;
}

void run_refresh_after_change() {
  std::function<void()> refresh;
  {
    auto& slot = refresh_slot();
    std::lock_guard lock(slot.mutex);
    refresh = slot.refresh;
  }
  if (refresh) refresh();
  else refresh_credential_provider_servers_with_current_credential();
}

std::expected<void, std::string> after_store(const std::optional<std::string>& previous,
                                             const std::optional<std::string>& current) {
  // Both already trimmed, blank ones stored as none: a plain comparison tells a change.
  if (previous != current) run_refresh_after_change();
  return {};
}

}  // namespace

std::expected<void, std::string> sync_quillop_api_key_impl(std::optional<std::string> key) {
  auto previous = runtime::store_quillop_api_key(std::move(key));
  return after_store(previous, runtime::current_quillop_api_key());
}

std::expected<void, std::string> sync_quillop_access_key_impl(std::optional<std::string> key) {
  auto previous = runtime::store_quillop_access_key(std::move(key));
  return after_store(previous, runtime::current_quillop_access_key());
}

void set_credential_change_refresh_for_tests(std::function<void()> refresh) {
  auto& slot = refresh_slot();
  std::lock_guard lock(slot.mutex);
  slot.refresh = std::move(refresh);
}

void refresh_credential_provider_servers_with_current_credential() {
  auto manager = McpServerManager::create();
  if (!manager) return;
  if (!runtime::current_quillop_connect_credential()) {
    if (auto marked = manager->mark_credential_provider_servers_auth_required(); !marked)
      log_credential_warning("mcp_credential_provider_auth_required_mark_failed", marked.error());
    return;
  }
  if (auto reset = manager->update_builtin_server_urls(); !reset)
    log_credential_warning("mcp_builtin_refresh_reset_failed", reset.error());
  auto started = infra::BackgroundThread::start(
      "MCP credential re-probe", [manager = std::move(*manager)](std::stop_token stop) {
        if (auto probed = manager.refresh_credential_provider_servers_with_app({}, stop); !probed)
          log_credential_warning("mcp_credential_provider_reprobe_failed", probed.error());
      });
  if (!started) log_credential_warning("mcp_credential_provider_reprobe_failed", started.error());
}

std::expected<McpServerRows, std::string> sidebar_refresh_credential_provider_mcp_servers_impl(
    const McpCallEnvironment& environment, const std::stop_token& stop) {
  auto manager = McpServerManager::create();
  if (!manager) return std::unexpected("Failed to initialize MCP server manager: " + manager.error());
  if (auto probed = manager->refresh_credential_provider_servers_with_app(environment, stop); !probed)
    return std::unexpected(std::move(probed.error()));
  McpServerRows rows;
  if (auto servers = manager->list_servers())
    for (const auto& server : *servers) rows.push_back(to_sidebar_mcp_server_item(server));
  return rows;
}

}  // namespace ostrel::mcp
