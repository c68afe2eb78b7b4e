/*
 * Serves environment lookups from one mutex-guarded map instead of the live environ. Each public
 * function takes the lock first, and all but capture_process_environment then fill the map if no
 * capture has happened yet. Lookups and snapshots return copies, which stay valid after the lock
 * is released.
 */
#include "infra/config/environment.hpp"

#include <unistd.h>

#include <mutex>

namespace ostrel::infra {
namespace {

struct EnvironmentMap {
  std::mutex mutex;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
  bool captured = false;
};

// Never destroyed: background threads may still read settings while the
// process ends.
EnvironmentMap& environment_map() {
  static auto* map = new EnvironmentMap;
  return *map;
}

void capture_locked(EnvironmentMap& map) {
  map.values.clear();
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    // Only the first '=' splits, so "A=b=c" gives the name A and the value "b=c". When a name
    // occurs twice, emplace below keeps the first value.
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    map.values.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  map.captured = true;
}

// Tests and tools that never call capture still see the real environment.
void ensure_captured(EnvironmentMap& map) {
  if (!map.captured) capture_locked(map);
}

}  // namespace

void capture_process_environment() {
  auto& map = environment_map();
  std::lock_guard lock(map.mutex);
  capture_locked(map);
}

std::optional<std::string> environment_value(std::string_view name) {
  auto& map = environment_map();
  std::lock_guard lock(map.mutex);
  ensure_captured(map);
  auto it = map.values.find(name);
  if (it == map.values.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> environment_snapshot() {
  auto& map = environment_map();
  std::lock_guard lock(map.mutex);
  ensure_captured(map);
  return {map.values.begin(), map.values.end()};
}

void set_environment_value(std::string_view name, std::string_view value) {
  auto& map = environment_map();
  std::lock_guard lock(map.mutex);
  // Capture before changing the map: otherwise the first later read would capture, clear the map
  // and lose this value.
  ensure_captured(map);
  map.values.insert_or_assign(std::string(name), std::string(value));
}

void unset_environment_value(std::string_view name) {
  auto& map = environment_map();
  std::lock_guard lock(map.mutex);
  ensure_captured(map);
  if (auto it = map.values.find(name); it != map.values.end()) map.values.erase(it);
}

}  // namespace ostrel::infra
