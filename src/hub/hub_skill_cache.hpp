#pragma once
// The one cached hub catalogue of the process: {base URL key, items, fetch
// time}. Fresh while fewer than 1800 whole seconds have passed (steady clock;
// tests shorten it with OSTREL_TEST_TIME_SCALE). Every read hands out a copy;
// the lock is never held across the network. A failed refetch is returned as
// it is, the stale copy kept (served only by `get_cached_without_fetch`).
// Concurrent stale callers each fetch; the last to finish stays.
#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hub/hub_skill_client.hpp"

namespace ostrel::hub {

using HubCatalogue = std::vector<HubSkillRemoteItem>;

class HubSkillCache {
 public:
  using TimeSource = std::function<std::chrono::steady_clock::time_point()>;
  explicit HubSkillCache(TimeSource now);

  // The fresh copy under the current key, else a fetch that refills it.
  std::expected<HubCatalogue, std::string> get_cached_or_fetch(const HubHttpClient& client);
  // Always fetches; stores the list under `key` on success.
  std::expected<HubCatalogue, std::string> fetch_and_update_cache(const HubHttpClient& client, const std::string& key);
  // The copy under the current key, however old; none when there is none.
  std::expected<std::optional<HubCatalogue>, std::string> get_cached_without_fetch();
  void invalidate_cache();

  // Stores `items` under `key` as fetched now (what a successful fetch does).
  void store(const std::string& key, HubCatalogue items);

 private:
  struct Slot {
    std::string base_url;
    HubCatalogue items;
    std::chrono::steady_clock::time_point fetched_at;
  };

  TimeSource now_;
  std::mutex mutex_;
  bool poisoned_ = false;  // set when copying under the lock threw
  std::optional<Slot> slot_;
};

// The process-wide cache, on the steady clock.
HubSkillCache& remote_hub_skill_cache();

std::expected<HubCatalogue, std::string> get_cached_or_fetch(const HubHttpClient& client);
std::expected<HubCatalogue, std::string> fetch_and_update_cache(const HubHttpClient& client, const std::string& key);
std::expected<std::optional<HubCatalogue>, std::string> get_cached_without_fetch();
void invalidate_cache();

}  // namespace ostrel::hub
