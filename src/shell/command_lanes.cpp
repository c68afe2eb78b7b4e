/*
 * Runs a lane's waiting calls one at a time, each taken under the mutex but called after it is
 * unlocked, since a call may itself hold() the lane or queue more.
 */
#include "shell/command_lanes.hpp"

#include <utility>

namespace ostrel::shell {

void CommandLanes::hold(std::uint64_t lane) {
  std::lock_guard lock(mutex_);
  lanes_[lane].held = true;
}

void CommandLanes::release(std::uint64_t lane) {
  main_.post([this, lane] {
    {
      std::lock_guard lock(mutex_);
      lanes_[lane].held = false;
    }
    drain(lane);
  });
}

void CommandLanes::drain(std::uint64_t lane) {
  for (;;) {
    Call next;
    {
      std::lock_guard lock(mutex_);
      auto found = lanes_.find(lane);
      if (found == lanes_.end()) return;
      if (found->second.held) return;
      if (found->second.waiting.empty()) {
        // An idle lane leaves the map, so queue_if_held() finds nothing and its next call runs at
        // once.
        lanes_.erase(found);
        return;
      }
      next = std::move(found->second.waiting.front());
      found->second.waiting.pop_front();
    }
    next();
  }
}

}  // namespace ostrel::shell
