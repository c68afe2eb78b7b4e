#include "main/hub_skill_commands.hpp"

#include <algorithm>

#include "hub/hub_skill_cache.hpp"
#include "hub/hub_skill_install.hpp"
#include "hub/store/hub_skill_store.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::main {

std::expected<void, std::string> install_hub_skill_impl(const skills::SkillService& service,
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
  return service.invalidate();
}

std::expected<void, std::string> toggle_hub_skill_impl(const skills::SkillService& service,
                                                       const std::string& skill_name, bool enabled) {
  const std::string name(infra::trim_whitespace(skill_name));
  if (!skills::is_valid_skill_name(name)) {
    return std::unexpected(std::string("INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'"));
  }
  auto manager = hub::HubSkillManager::create();
  if (!manager) return std::unexpected(std::move(manager.error()));
  if (auto toggled = manager->toggle_skill(name, enabled); !toggled) return toggled;
  return service.invalidate();
}

}  // namespace ostrel::main
