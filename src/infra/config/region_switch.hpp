#pragma once
// Switching the service region (the `set_auth_env` command). The parts of a
// switch that belong to higher layers (the preferences file, the skill hub's
// listing cache, the built-in MCP servers) are reached through slots that
// those layers fill in at start-up; an empty slot is skipped, except the
// preferences slot, without which the switch cannot record the choice.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

// Loads the user preferences (the empty record when they cannot be loaded),
// sets `auth_env` to the given text and saves them; answers the save's error.
using AuthEnvPreferenceSaver = std::function<std::expected<void, std::string>(std::string_view env)>;
void set_auth_env_preference_saver(AuthEnvPreferenceSaver saver);

// Drops the skill hub's cached remote listing.
void set_hub_cache_invalidator(std::function<void()> invalidate);

// The built-in MCP servers' side of a switch. `rewrite_urls` opens the server
// list and rewrites the built-in servers' URLs for the current region: none
// when the list cannot be opened, else the rewrite's outcome. `bootstrap`
// bootstraps the built-in servers again; it runs on a background thread.
struct BuiltinMcpRegionHooks {
  std::function<std::optional<std::expected<void, std::string>>()> rewrite_urls;
  std::function<std::expected<void, std::string>()> bootstrap;
};
void set_builtin_mcp_region_hooks(BuiltinMcpRegionHooks hooks);

// The command body: fails with "Invalid auth env: {env}" (nothing changes) or
// with the preferences' save error (the region has already changed).
std::expected<void, std::string> set_auth_env_impl(std::string_view env);

}  // namespace ostrel::infra
