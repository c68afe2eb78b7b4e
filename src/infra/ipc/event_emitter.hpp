#pragma once
// Named events to every window and to listeners inside the core. Window sinks
// are attached by the transport (one per open window); core listeners by name.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "infra/ipc/ipc_json.hpp"

namespace ostrel::infra {

class EventEmitter {
 public:
  using Listener = std::function<void(const IpcJson& payload)>;
  using WindowSink = std::function<void(std::string_view event, const IpcJson& payload)>;

  // Delivers to every window sink, then to the core listeners of `event`.
  // Callbacks run on the emitting thread, outside the emitter's lock.
  void emit(std::string_view event, const IpcJson& payload);

  // Whether an emit of `event` now would reach a window or a listener, so a
  // caller may skip building a payload nobody would see.
  bool has_receivers(std::string_view event);

  std::uint64_t listen(std::string event, Listener listener);
  void unlisten(std::uint64_t id);

  std::uint64_t attach_window(WindowSink sink);
  void detach_window(std::uint64_t id);

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::pair<std::string, Listener>> listeners_;
  std::map<std::uint64_t, WindowSink> windows_;
};

}  // namespace ostrel::infra
