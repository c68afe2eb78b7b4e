#pragma once
// The threads of the after-turn updates and the limit each model call runs
// under. An update is not tied to its request: nothing the request does stops
// it. The application's exit stops the updates with the other background
// workers, and the last copy of the chat manager stops and joins them, so no
// update outlives the session store it writes to.
#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

#include "infra/concurrency/shutdown.hpp"
#include "infra/concurrency/task_runner.hpp"

namespace ostrel::chat {

struct AfterTurnTasks {
  infra::TaskRunner runner{"after-turn updates", 32};
  // Declared after the runner, so it is dropped first.
  infra::WorkerRegistry::Registration registration = infra::background_workers().add("after-turn updates", runner);
};

// A stop token for one model call that fires when `limit` has passed or
// `shutdown` stops, whichever comes first.
class CallLimit {
 public:
  CallLimit(std::chrono::milliseconds limit, std::stop_token shutdown);
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

  std::stop_token token() const { return stop_.get_token(); }
  // True when the limit passed before the call ended.
  bool timed_out() const { return timed_out_.load(); }

 private:
  std::stop_source stop_;
  std::atomic<bool> timed_out_{false};
  std::stop_callback<std::function<void()>> on_shutdown_;
  std::jthread timer_;  // last: stopped and joined first
};

}  // namespace ostrel::chat
