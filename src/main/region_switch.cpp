#include "main/region_switch.hpp"

#include <functional>

#include "infra/concurrency/background_thread.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/log/log.hpp"
#include "runtime/upward_slots.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::main {
namespace {

void log_switch_warning(std::string_view status, const std::string& error) {
  infra::log_event("WARN", "config.env_switch", infra::Json{{"status", status}, {"error_code", error}});
}

void start_bootstrap(std::function<std::expected<void, std::string>()> bootstrap) {
  auto run = [bootstrap = std::move(bootstrap)] {
    if (auto done = bootstrap(); !done) log_switch_warning("mcp_reprobing_failed", done.error());
  };
  // The re-probing takes no stop token: the exit's shutdown waits for it within its limit.
  auto started = infra::BackgroundThread::start("MCP re-probing", [run = std::move(run)](std::stop_token) { run(); });
  if (!started) log_switch_warning("mcp_reprobing_failed", started.error());
}

std::expected<void, std::string> save_auth_env_preference(std::string_view env) {
  return runtime::update_user_preferences([env](runtime::UserPreferences& prefs) -> std::expected<void, std::string> {
    prefs.auth_env = std::string(env);
    return {};
  });
}

}  // namespace

std::expected<void, std::string> set_auth_env_impl(const chat::ChatManager& manager, std::string_view env) {
  auto region = infra::parse_auth_env(env);
  if (!region) return std::unexpected("Invalid auth env: " + std::string(env));

  infra::set_current_env(*region);
  runtime::invalidate_hub_cache();
  if (auto saved = save_auth_env_preference(env); !saved) return std::unexpected(saved.error());

  runtime::BuiltinMcpRegionHooks builtin_mcp = runtime::builtin_mcp_region_hooks();
  if (builtin_mcp.rewrite_urls) {
    if (auto rewritten = builtin_mcp.rewrite_urls()) {
      if (!*rewritten) log_switch_warning("mcp_url_update_failed", rewritten->error());
      if (builtin_mcp.bootstrap) start_bootstrap(builtin_mcp.bootstrap);
    }
  }

  infra::log_args("INFO", "[config] Auth env switched to: {}", env);
  manager.clear_session_title_llm_service();
  return {};
}

}  // namespace ostrel::main
