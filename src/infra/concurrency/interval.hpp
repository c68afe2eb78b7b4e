#pragma once
// A background thread that runs a callback periodically: the first tick after
// `first_delay`, then `period` after the end of each tick. notify() runs the next
// tick at once (a notify during a tick runs one more tick right after it).
// Stopping is prompt: a stop request wakes the sleeping thread; a running tick
// gets the stop token and should return soon. The tick must not throw. The
// destructor stops and joins.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "infra/concurrency/cancellable_wait.hpp"

namespace ostrel::infra {

class Interval {
 public:
  using Tick = std::function<void(std::stop_token)>;

  Interval(std::chrono::milliseconds first_delay, std::chrono::milliseconds period, Tick tick);
  ~Interval();
  Interval(const Interval&) = delete;
  Interval& operator=(const Interval&) = delete;

  // Wakes the thread to tick now.
  void notify();

  // Asks the thread to end; returns at once.
  void request_stop();

  // Waits until the thread has ended (after request_stop); false when the
  // deadline came first.
  bool wait_finished(Deadline deadline);

 private:
  void run(std::stop_token token);

  std::chrono::milliseconds first_delay_;
  std::chrono::milliseconds period_;
  Tick tick_;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool notified_ = false;
  bool finished_ = false;
  std::jthread thread_;  // last: starts after, and is joined before, the members above
};

}  // namespace ostrel::infra
