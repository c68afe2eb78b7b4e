/*
 * Finds or creates the semaphore for a key under one lock, so two threads asking for the same key
 * at the same time get the same object. The permit is not taken here: the caller acquires it and
 * must keep the returned pointer meanwhile.
 */
#include "tools/images/single_flight.hpp"

#include <map>
#include <mutex>
#include <string>

#include "infra/text/utf8.hpp"

namespace ostrel::tools::images {
namespace {

struct SingleFlightRegistry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<infra::Semaphore>, std::less<>> entries;
};

SingleFlightRegistry& registry() {
  static auto* instance = new SingleFlightRegistry;  // never destroyed: calls may run during exit
  return *instance;
}

}  // namespace

std::shared_ptr<infra::Semaphore> get_or_create_analyze_image_single_flight(std::string_view key) {
  std::string_view trimmed = infra::trim_whitespace(key);
  std::string name = trimmed.empty() ? std::string("__default__") : std::string(trimmed);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.entries, [](const auto& entry) { return entry.second.expired(); });
  // The last owner can let go without taking this mutex, so lock() may fail even just after the
  // sweep; the entry is then replaced below.
  if (auto found = r.entries.find(name); found != r.entries.end())
    if (auto alive = found->second.lock()) return alive;
  auto semaphore = std::make_shared<infra::Semaphore>(1);
  r.entries[name] = semaphore;
  return semaphore;
}

}  // namespace ostrel::tools::images
