/*
 * Delivers named events to window sinks and to listeners registered for that name. One mutex
 * guards both maps and the counter from which both draw their ids, so an id is unique across the
 * two kinds. Within each kind, delivery follows the order of registration, as the maps are sorted
 * by id.
 */
#include "infra/ipc/event_emitter.hpp"

#include <vector>

namespace ostrel::infra {

void EventEmitter::emit(std::string_view event, const IpcJson& payload) {
  std::vector<WindowSink> windows;
  std::vector<Listener> listeners;
  {
    // The callbacks are copied under the lock and called after it is released, so one may emit,
    // register or remove without deadlock. A callback removed after the copy still gets this
    // event.
    std::lock_guard lock(mutex_);
    for (const auto& [id, sink] : windows_) windows.push_back(sink);
    for (const auto& [id, entry] : listeners_) {
      if (entry.first == event) listeners.push_back(entry.second);
    }
  }
  for (const auto& sink : windows) sink(event, payload);
  for (const auto& listener : listeners) listener(payload);
}

bool EventEmitter::has_receivers(std::string_view event) {
  std::lock_guard lock(mutex_);
  if (!windows_.empty()) return true;
  for (const auto& [id, entry] : listeners_)
    if (entry.first == event) return true;
  return false;
}

std::uint64_t EventEmitter::listen(std::string event, Listener listener) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
  return id;
}

void EventEmitter::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

std::uint64_t EventEmitter::attach_window(WindowSink sink) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  windows_.emplace(id, std::move(sink));
  return id;
}

void EventEmitter::detach_window(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  windows_.erase(id);
}

}  // namespace ostrel::infra
