#pragma once
// Keeps the calls of one connection (a lane) in arrival order while one of them
// runs on a worker thread instead of the main thread: later calls of that lane
// wait in a queue and run on the main thread, in order, once it has answered.
// Calls of other lanes never wait for it. Lane 0 is no lane.
//
// Managed as an application state; without it the dispatcher runs such
// commands on the main thread, as synchronous ones.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "shell/main_executor.hpp"

namespace ostrel::shell {

class CommandLanes {
 public:
  using Call = std::function<void()>;

  explicit CommandLanes(MainExecutor& main) : main_(main) {}

  // Whether a call of the lane must wait; if so the call `make_call()` answers
  // is queued. It is made only then, so a call that runs at once builds nothing.
  template <class MakeCall>
  bool queue_if_held(std::uint64_t lane, MakeCall&& make_call) {
    std::lock_guard lock(mutex_);
    auto found = lanes_.find(lane);
    if (found == lanes_.end() || (!found->second.held && found->second.waiting.empty())) return false;
    found->second.waiting.push_back(std::forward<MakeCall>(make_call)());
    return true;
  }
  // Holds the lane until release(); called on the main thread.
  void hold(std::uint64_t lane);
  // From any thread: frees the lane on the main thread and runs its queued
  // calls there, until one of them holds the lane again.
  void release(std::uint64_t lane);

 private:
  struct Lane {
    bool held = false;
    std::deque<Call> waiting;
  };
  void drain(std::uint64_t lane);

  MainExecutor& main_;
  std::mutex mutex_;
  std::map<std::uint64_t, Lane> lanes_;
};

}  // namespace ostrel::shell
