/*
 * Carries out a region switch by changing the current region and then calling the hooks registered
 * by other layers. The setters store the hooks under one mutex; set_auth_env_impl copies them out
 * and runs them in a fixed order. Failures up to the saving of the preference are returned to the
 * caller, while later ones are only logged as warnings.
 */
#include "infra/config/region_switch.hpp"

#include <mutex>

#include "infra/concurrency/background_thread.hpp"
#include "infra/log/log.hpp"
#include "infra/config/service_regions.hpp"

namespace ostrel::infra {
namespace {

struct Hooks {
  std::mutex mutex;
  AuthEnvPreferenceSaver save_preference;
  std::function<void()> invalidate_hub_cache;
  BuiltinMcpRegionHooks builtin_mcp;
};

Hooks& hooks() {
  static auto* instance = new Hooks;
  return *instance;
}

void log_switch_warning(std::string_view status, const std::string& error) {
  log_event("WARN", "config.env_switch", Json{{"status", status}, {"error_code", error}});
}

void start_bootstrap(std::function<std::expected<void, std::string>()> bootstrap) {
  auto run = [bootstrap = std::move(bootstrap)] {
    if (auto done = bootstrap(); !done) log_switch_warning("mcp_reprobing_failed", done.error());
  };
  // The re-probing takes no stop token: the exit's shutdown waits for it within its limit.
  auto started = BackgroundThread::start("MCP re-probing", [run = std::move(run)](std::stop_token) { run(); });
  // A thread that cannot be started is logged with the same status as a failed bootstrap; neither
  // reaches the caller of the switch.
  if (!started) log_switch_warning("mcp_reprobing_failed", started.error());
}

}  // namespace

void set_auth_env_preference_saver(AuthEnvPreferenceSaver saver) {
  std::lock_guard lock(hooks().mutex);
  hooks().save_preference = std::move(saver);
}

void set_hub_cache_invalidator(std::function<void()> invalidate) {
  std::lock_guard lock(hooks().mutex);
  hooks().invalidate_hub_cache = std::move(invalidate);
}

void set_builtin_mcp_region_hooks(BuiltinMcpRegionHooks builtin_mcp) {
  std::lock_guard lock(hooks().mutex);
  hooks().builtin_mcp = std::move(builtin_mcp);
}

std::expected<void, std::string> set_auth_env_impl(std::string_view env) {
  // Parsed before anything else, so an unknown name leaves region, cache and preferences
  // untouched.
  auto region = parse_auth_env(env);
  if (!region) return std::unexpected("Invalid auth env: " + std::string(env));

  AuthEnvPreferenceSaver save_preference;
  std::function<void()> invalidate_hub_cache;
  BuiltinMcpRegionHooks builtin_mcp;
  {
    // Copies are taken so that the hooks run without the lock: a slow hook does not block the
    // setters, and a hook that calls a setter does not deadlock.
    std::lock_guard lock(hooks().mutex);
    save_preference = hooks().save_preference;
    invalidate_hub_cache = hooks().invalidate_hub_cache;
    builtin_mcp = hooks().builtin_mcp;
  }

  // Must come before the hooks, because rewrite_urls builds its URLs for the current region.
  set_current_env(*region);
  if (invalidate_hub_cache) invalidate_hub_cache();

  if (!save_preference) return std::unexpected(std::string("User preferences are not available"));
  // Saves the caller's text, not the parsed region. On an error the function ends here, with the
  // region switched and the cache hook already run, but no URLs rewritten.
  if (auto saved = save_preference(env); !saved) return std::unexpected(saved.error());

  if (builtin_mcp.rewrite_urls) {
    // Two layers of result: an empty optional means there was no list to rewrite, and the
    // bootstrap is skipped as well. A rewrite that ran and failed is logged, and the bootstrap
    // still starts.
    if (auto rewritten = builtin_mcp.rewrite_urls()) {
      if (!*rewritten) log_switch_warning("mcp_url_update_failed", rewritten->error());
      if (builtin_mcp.bootstrap) start_bootstrap(builtin_mcp.bootstrap);
    }
  }

  log_args("INFO", "[config] Auth env switched to: {}", env);
  return {};
}

}  // namespace ostrel::infra
