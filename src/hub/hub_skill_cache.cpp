#include "hub/hub_skill_cache.hpp"

#include "infra/config/slow_constants.hpp"

namespace ostrel::hub {
namespace {

constexpr std::chrono::milliseconds freshness{1800 * 1000};
constexpr const char* poisoned_text = "HUB_CACHE_LOCK_POISONED";

}  // namespace

HubSkillCache::HubSkillCache(TimeSource now) : now_(std::move(now)) {}

std::expected<HubCatalogue, std::string> HubSkillCache::get_cached_or_fetch(const HubHttpClient& client) {
  auto key = hub_base_url_cache_key();
  if (!key) return std::unexpected(std::move(key.error()));
  {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(poisoned_text));
    if (slot_ && slot_->base_url == *key && now_() - slot_->fetched_at < infra::slow_constant(freshness)) {
      try {
        return slot_->items;
      } catch (...) {
        poisoned_ = true;
        throw;
      }
    }
  }
  return fetch_and_update_cache(client, *key);
}

std::expected<HubCatalogue, std::string> HubSkillCache::fetch_and_update_cache(const HubHttpClient& client,
                                                                              const std::string& key) {
  auto items = fetch_hub_skill_list(client);
  if (!items) return items;
  store(key, *items);
  return items;
}

void HubSkillCache::store(const std::string& key, HubCatalogue items) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return;  // the list still goes to the caller
  slot_ = Slot{.base_url = key, .items = std::move(items), .fetched_at = now_()};
}

std::expected<std::optional<HubCatalogue>, std::string> HubSkillCache::get_cached_without_fetch() {
  auto key = hub_base_url_cache_key();
  if (!key) return std::unexpected(std::move(key.error()));
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(poisoned_text));
  if (!slot_ || slot_->base_url != *key) return std::optional<HubCatalogue>{};
  try {
    return std::optional<HubCatalogue>(slot_->items);
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

void HubSkillCache::invalidate_cache() {
  std::lock_guard lock(mutex_);
  if (!poisoned_) slot_.reset();
}

HubSkillCache& remote_hub_skill_cache() {
  // Never destroyed: callers on other threads may outlive static destruction.
  static HubSkillCache* cache = new HubSkillCache([] { return std::chrono::steady_clock::now(); });
  return *cache;
}

std::expected<HubCatalogue, std::string> get_cached_or_fetch(const HubHttpClient& client) {
  return remote_hub_skill_cache().get_cached_or_fetch(client);
}
std::expected<HubCatalogue, std::string> fetch_and_update_cache(const HubHttpClient& client, const std::string& key) {
  return remote_hub_skill_cache().fetch_and_update_cache(client, key);
}
std::expected<std::optional<HubCatalogue>, std::string> get_cached_without_fetch() {
  return remote_hub_skill_cache().get_cached_without_fetch();
}
void invalidate_cache() { remote_hub_skill_cache().invalidate_cache(); }

}  // namespace ostrel::hub
