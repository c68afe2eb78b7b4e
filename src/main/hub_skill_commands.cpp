#include "main/hub_skill_commands.hpp"

#include <algorithm>

#include "chat/sidebar/sidebar_skill_actions.hpp"
#include "chat/control_plane/control_plane_broadcast.hpp"
#include "hub/hub_skill_cache.hpp"
#include "hub/hub_skill_install.hpp"
#include "hub_store/hub_skill_store.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::main {

namespace {

constexpr std::string_view kInvalidSkillName = "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'";

}  // namespace

std::expected<void, std::string> install_hub_skill_impl(const chat::ChatApp& app,
                                                        const skills::SkillService& service,
                                                        const std::string& skill_id) {
  auto client = hub::new_hub_http_client();
  if (!client) return std::unexpected(std::move(client.error()));
  auto catalogue = hub::get_cached_or_fetch(*client);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  auto item = std::ranges::find(*catalogue, skill_id, &hub::HubSkillRemoteItem::id);
  if (item == catalogue->end()) return std::unexpected("HUB_SKILL_NOT_FOUND: " + skill_id);
  auto manager = hub::HubSkillManager::create();
  if (!manager) return std::unexpected(std::move(manager.error()));
  if (auto installed = hub::install_skill(*manager, *client, *item); !installed) {
    return std::unexpected(std::move(installed.error()));
  }
  if (auto refreshed = service.invalidate(); !refreshed) return refreshed;
  chat::broadcast_control_plane_snapshot(app);
  return {};
}

std::expected<void, std::string> toggle_hub_skill_impl(const skills::SkillService& service,
                                                       const std::string& skill_name, bool enabled) {
  const std::string name(infra::trim_whitespace(skill_name));
  if (!skills::is_valid_skill_name(name)) {
    return std::unexpected(std::string(kInvalidSkillName));
  }
  auto manager = hub::HubSkillManager::create();
  if (!manager) return std::unexpected(std::move(manager.error()));
  if (auto toggled = manager->toggle_skill(name, enabled); !toggled) return toggled;
  return service.invalidate();
}

std::expected<void, std::string> delete_hub_skill_impl(const chat::ChatApp& app, const skills::SkillService& service,
                                                       chat::ChatManager& manager, const std::string& skill_name) {
  const std::string name(infra::trim_whitespace(skill_name));
  if (!skills::is_valid_skill_name(name)) return std::unexpected(std::string(kInvalidSkillName));
  auto hub_manager = hub::HubSkillManager::create();
  if (!hub_manager) return std::unexpected(std::move(hub_manager.error()));
  if (auto deleted = hub_manager->delete_skill(name); deleted) {
    chat::unload_skill_across_sessions(manager, name);
    if (auto refreshed = service.invalidate(); !refreshed) return refreshed;
  } else if (deleted.error().starts_with("HUB_SKILL_NOT_FOUND:")) {
    // Not a hub install: the local skill that shadows a catalogue row.
    if (auto user = chat::skill_delete_impl(service, manager, name); !user) return std::unexpected(std::move(user.error()));
  } else {
    return deleted;
  }
  chat::broadcast_control_plane_snapshot(app);
  return {};
}

}  // namespace ostrel::main
